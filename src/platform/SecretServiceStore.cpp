#include "platform/SecretServiceStore.h"

#include "base/Async.h"
#include <QObject>

#include <qt6keychain/keychain.h>

#include <memory>

namespace ixo {

namespace {

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};
template <typename J> using Owned = std::unique_ptr<J, DeleteLater>;

template <typename J> Owned<J> makeJob(const QString& service, const QString& account) {
    Owned<J> job(new J(service));
    // We own the job rather than let it delete itself after finishing: the wait below
    // resumes through a queued call addressed to the job, and a job already deleted by
    // then (an event loop that runs deferred deletions first) would leave it waiting
    // forever.
    job->setAutoDelete(false);
    // Some backends would otherwise keep secrets in a plain settings file when no keyring
    // answers. A secret that cannot be kept safely is not kept at all.
    job->setInsecureFallback(false);
    job->setKey(account);
    return job;
}

// Starts `job` and waits for its end without blocking.
QCoro::Task<QKeychain::Error> run(QKeychain::Job* job) {
    // start() only queues the job, so the wait below is in place before it can finish.
    job->start();
    co_await awaitSignal(job, &QKeychain::Job::finished);
    co_return job->error();
}

} // namespace

QCoro::Task<std::optional<QString>> SecretServiceStore::read(QString service, QString account) {
    const auto job = makeJob<QKeychain::ReadPasswordJob>(service, account);
    const QKeychain::Error error = co_await run(job.get());
    // A refused or locked keyring looks like a missing item: the caller acts signed out.
    if (error != QKeychain::NoError) co_return std::nullopt;
    co_return job->textData();
}

QCoro::Task<bool> SecretServiceStore::write(QString service, QString account, QString value) {
    const auto job = makeJob<QKeychain::WritePasswordJob>(service, account);
    // The Secret Service replaces an item with the same attributes, so a second write
    // leaves one item with the newer text. (Items are readable whenever the keyring is
    // unlocked; the service has no finer "only after the first unlock" class.)
    job->setTextData(value);
    const QKeychain::Error error = co_await run(job.get());
    co_return error == QKeychain::NoError;
}

QCoro::Task<bool> SecretServiceStore::remove(QString service, QString account) {
    const auto job = makeJob<QKeychain::DeletePasswordJob>(service, account);
    const QKeychain::Error error = co_await run(job.get());
    co_return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
}

std::shared_ptr<SecretStore> makeDesktopSecretStore() {
    return std::make_shared<SecretServiceStore>();
}

} // namespace ixo

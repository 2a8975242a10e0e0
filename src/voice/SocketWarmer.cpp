#include "voice/SocketWarmer.h"

#include "account/AuthSession.h"
#include "account/IxoAccount.h"
#include "base/Log.h"
#include "platform/SystemSleep.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace ixo {

namespace {

QCoro::Task<std::optional<SocketWarmer::Credentials>> credentialsOf(QPointer<IxoAccount> account) {
    if (!account) co_return std::nullopt;
    const QString token = co_await account->validToken();
    if (!account) co_return std::nullopt;
    const auto owner = account->userID();
    if (!owner) co_return std::nullopt;
    co_return SocketWarmer::Credentials{token, *owner};
}

} // namespace

SocketWarmer::SocketWarmer(CredentialsSource credentials, WebSocketTransport::Options options,
                           QObject* parent)
    : QObject(parent), credentials(std::move(credentials)), options(std::move(options)) {}

SocketWarmer::~SocketWarmer() {
    pending.cancel();
    discardSpare();
}

SocketWarmer::CredentialsSource SocketWarmer::accountCredentials(IxoAccount& account) {
    QPointer<IxoAccount> weak(&account);
    return [weak] { return credentialsOf(weak); };
}

SocketWarmer::Taken SocketWarmer::take(const QString& token, const QString& owner) {
    // The spare's token is not compared: a refreshed token belongs to the same user.
    if (spareClient && spareClient->owner() == owner && spareClient->isWarm()) {
        auto spare = std::exchange(spareClient, nullptr);
        spare->onOpen = nullptr;
        spare->onDisconnect = nullptr;
        refill(Clock::Duration::zero());
        return {std::move(spare), true};
    }
    // Cold, someone else's, or still connecting: no use to this conversation.
    discardSpare();
    auto fresh = WebSocketTransport::create(token, owner, options);
    fresh->open();
    refill(Clock::Duration::zero());
    return {std::move(fresh), false};
}

void SocketWarmer::refill(Clock::Duration delay) {
    pending.cancel();
    pending = WorkItem::after(this, delay, [this] { connectSpare(); });
}

void SocketWarmer::reset() {
    discardSpare();
    nextRetry = firstRetry;
    refill(Clock::Duration::zero());
}

void SocketWarmer::systemDidWake() {
    // A connection made before the sleep is most likely dead without knowing it yet.
    discardSpare();
    refill(wakeRefill);
}

void SocketWarmer::watch(SystemSleep& sleep) {
    connect(&sleep, &SystemSleep::woke, this, &SocketWarmer::systemDidWake);
}

void SocketWarmer::connectSpare() {
    if (spareClient) return;
    askAndConnect(++attempts);
}

QCoro::Task<void> SocketWarmer::askAndConnect(quint64 attempt) {
    QPointer<SocketWarmer> self(this);
    // A copy in this frame: the source may be a lambda whose captures must outlive the wait.
    const CredentialsSource source = credentials;
    std::optional<Credentials> who;
    std::optional<QString> failure;
    try {
        who = co_await source();
    } catch (const AccountError& error) {
        if (!error.signedOut) failure = error.message;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // A later attempt, a discard or a take made this answer stale.
    if (!self || attempt != attempts || spareClient) co_return;
    if (failure) {
        attemptFailed(*failure);
        co_return;
    }
    if (!who) co_return; // nobody signed in: nothing to keep warm

    auto client = WebSocketTransport::create(who->token, who->owner, options);
    WebSocketTransport* raw = client.get();
    spareClient = client;
    spareOpened = false;
    // Late callbacks of a spare that was handed out or replaced are ignored: those have
    // their callbacks cleared, and the pointer check covers the rest.
    client->onOpen = [self, raw] {
        if (!self || self->spareClient.get() != raw) return;
        self->spareOpened = true;
        self->nextRetry = firstRetry;
    };
    client->onDisconnect = [self, raw](const std::optional<QString>& reason) {
        if (!self || self->spareClient.get() != raw) return;
        self->spareEnded(reason);
    };
    client->open();
}

void SocketWarmer::discardSpare() {
    ++attempts;
    auto spare = std::exchange(spareClient, nullptr);
    spareOpened = false;
    if (!spare) return;
    // Detached first, so a discarded spare never triggers a refill.
    spare->onOpen = nullptr;
    spare->onDisconnect = nullptr;
    spare->hardClose();
}

void SocketWarmer::spareEnded(const std::optional<QString>& reason) {
    const bool wasOpen = spareOpened;
    spareClient.reset();
    spareOpened = false;
    if (wasOpen) {
        // An idle spare the server dropped: replaced quickly, nothing worth a log line.
        refill(dropRefill);
        return;
    }
    attemptFailed(reason.value_or(QStringLiteral("closed")));
}

void SocketWarmer::attemptFailed(const QString& reason) {
    const Clock::Duration delay = nextRetry;
    nextRetry = std::min(2 * nextRetry, longestRetry);
    const auto wholeSeconds = std::llround(std::chrono::duration<double>(delay).count());
    // One arg() call: a reason may itself hold "%2".
    Log::info(QStringLiteral("Spare GPT-Live socket couldn't connect (%1); retrying in %2s")
                  .arg(reason, QString::number(wholeSeconds)));
    refill(delay);
}

} // namespace ixo

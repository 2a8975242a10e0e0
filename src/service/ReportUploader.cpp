#include "service/ReportUploader.h"

#include "account/IxoAccount.h"
#include "account/IxoService.h"
#include "base/FileIO.h"
#include "base/Http.h"
#include "base/Log.h"

#include <QFile>

namespace ixo::Reports {

namespace {

QString failureText(const std::exception& e) {
    return QStringLiteral("Problem report not sent: ") + QString::fromStdString(e.what());
}

// One pass, started by the timer; owns what it uses.
QCoro::Task<void> runPass(ReportUploader* uploader) {
    const int sent = co_await uploader->send();
    Q_UNUSED(sent);
}

} // namespace

ReportUploader::ReportUploader(std::shared_ptr<ReportStore> store, IxoAccount& account,
                               QObject* parent)
    : QObject(parent), store(std::move(store)), account(account) {}

ReportUploader::~ReportUploader() {
    *alive = false;
    if (timer) Clock::instance().cancel(timer);
}

void ReportUploader::upload(double afterSeconds) {
    if (timer) return;
    timer = Clock::instance().schedule(seconds(afterSeconds), [this] {
        timer = 0;
        runPass(this);
    });
}

QCoro::Task<int> ReportUploader::send() {
    if (!store->enabled() || uploading || !account.signedIn()) co_return 0;
    uploading = true;
    const std::shared_ptr<bool> living = alive;
    const std::shared_ptr<ReportStore> files = store;
    QStringList batch;
    files->queue().sync([&] { batch = files->waitingFiles().mid(0, maxPerPass); });
    int count = 0;
    for (const QString& file : batch) {
        std::optional<Report> report;
        files->queue().sync([&] {
            const auto data = ReportStore::read(file);
            report = data ? decodeReport(*data) : std::nullopt;
            if (!report) QFile::remove(file);
        });
        if (!report) continue;
        const Outcome outcome = co_await post(*report);
        if (!*living) co_return count;
        if (outcome == Outcome::later) break;
        files->queue().sync([&] {
            // A repeat counted while the report was on its way is kept for the next pass, as
            // a report of the occurrences not sent yet.
            const auto data = ReportStore::read(file);
            std::optional<Report> now = data ? decodeReport(*data) : std::nullopt;
            if (outcome == Outcome::sent && now && now->fingerprint == report->fingerprint &&
                now->count > report->count) {
                now->count -= report->count;
                files->write(*now, file);
            } else {
                QFile::remove(file);
            }
        });
        if (outcome == Outcome::sent) ++count;
    }
    if (count >= 1)
        Log::info(QStringLiteral("Sent %1 problem report%2 to Ixo")
                      .arg(count)
                      .arg(count == 1 ? QString() : QStringLiteral("s")));
    uploading = false;
    co_return count;
}

QCoro::Task<ReportUploader::Outcome> ReportUploader::post(Report report) {
    const std::shared_ptr<bool> living = alive;
    bool retry = true;
    while (true) {
        QString token;
        try {
            token = co_await account.validToken();
        } catch (const std::exception& e) {
            Log::info(failureText(e));
            co_return Outcome::later;
        }
        if (!*living) co_return Outcome::later;
        Http::Request request;
        request.method = "POST";
        QUrl address = IxoService::rest();
        address.setPath(address.path() + (address.path().endsWith(QLatin1Char('/'))
                                              ? QStringLiteral("app_reports")
                                              : QStringLiteral("/app_reports")));
        request.url = address;
        request.setHeader("apikey", IxoService::publishableKey().toUtf8());
        request.setHeader("Authorization", "Bearer " + token.toUtf8());
        request.setHeader("Content-Type", "application/json");
        request.setHeader("Prefer", "return=minimal");
        request.body = encode(report);
        request.timeout = seconds(30);
        request.maxBytes = maxReplyBytes;
        Http::Reply reply;
        try {
            reply = co_await Http::send(std::move(request));
        } catch (const std::exception& e) {
            if (*living) Log::info(failureText(e));
            co_return Outcome::later;
        }
        if (!*living) co_return Outcome::later;
        const int status = reply.status;
        if (status >= 200 && status <= 299) co_return Outcome::sent;
        if (status == 401 && retry) {
            retry = false;
            try {
                co_await account.refresh();
            } catch (const std::exception& e) {
                Log::info(failureText(e));
                co_return Outcome::later;
            }
            if (!*living) co_return Outcome::later;
            continue;
        }
        Log::info(QStringLiteral("Problem report not sent (%1): ").arg(status),
                  Log::Private(QString::fromUtf8(reply.body.left(300))));
        const bool refused =
            status >= 400 && status <= 499 && status != 401 && status != 408 && status != 429;
        co_return refused ? Outcome::dropped : Outcome::later;
    }
}

} // namespace ixo::Reports

#include "service/ErrorReports.h"

#include "base/Clock.h"
#include "base/FileIO.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace ixo::Reports {

ErrorReports::ErrorReports(std::shared_ptr<ReportStore> store,
                           std::function<void(double)> requestUpload)
    : store(std::move(store)), requestUpload(std::move(requestUpload)) {}

ErrorReports::~ErrorReports() {
    store->queue().drain();
}

void ErrorReports::error(const QString& message, const QString& place) {
    if (!store->enabled()) return;
    // The user's words never reach a report, not even as a title.
    const QString text = withoutUserWords(message);
    const QString print = fingerprint({QStringLiteral("error"), place, normalized(text)});
    store->queue().async([this, print, text, place] { record(print, text, place); });
    if (!requestUpload) return;
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [ask = requestUpload] { ask(30); }, Qt::QueuedConnection);
}

void ErrorReports::discardWaiting() {
    store->discardWaiting();
}

void ErrorReports::record(const QString& print, const QString& message, const QString& place) {
    const QDateTime now = Clock::now();
    const auto found = errorsThisRun.find(print);
    if (found != errorsThisRun.end()) {
        const auto data = ReportStore::read(found->second.file);
        if (auto report = data ? decodeReport(*data) : std::nullopt) {
            ++report->count;
            store->write(*report, found->second.file);
            return;
        }
        if (found->second.made.secsTo(now) <= renewAfterSeconds) return;
    } else if (errorsThisRun.size() >= std::size_t(maxDistinct)) {
        return;
    }
    Report report;
    report.kind = QStringLiteral("error");
    report.title = clip(message, titleScalars);
    report.fingerprint = print;
    report.count = 1;
    report.detail =
        clip(message + QStringLiteral("\n\nLogged at ") + place + QLatin1Char('.'), detailScalars);
    report.log = store->logTail(80);
    report.version = version();
    report.build = build();
    report.os = os();
    report.device = device();
    report.happenedAt = now.toUTC();
    if (const auto file = store->save(report)) errorsThisRun[print] = Made{*file, now};
}

} // namespace ixo::Reports

#pragma once

#include "base/SerialQueue.h"
#include "service/ProblemReport.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace ixo::Reports {

// The Reports folder: one file per waiting report, written, rewritten, listed and deleted
// only on the queue "ixo.reports". At most maxWaiting files wait; a new one pushes out the
// oldest.
class ReportStore {
public:
    static constexpr int maxWaiting = 200;
    // Far more than a report holds (its log tail and detail are bounded); a larger file is not
    // one of ours.
    static constexpr qint64 maxReportBytes = 4 * 1024 * 1024;

    struct Places {
        QString folder; // the Reports folder (made 0700, files 0600)
        QString log;    // "ixo.log", for log tails
    };

    // `allowed` reads the user's "sendReports" (through sendingAllowed()); none: always.
    explicit ReportStore(Places places, std::function<bool()> allowed = {});

    const Places& places() const { return where; }
    SerialQueue& queue() { return serial; }

    // False in a test run or with "sendReports" off. Any thread.
    bool enabled() const;

    // Queue only. Saves `report` as "<kind>-<UUID>.json"; the file written, or none when
    // reports are off or the write failed. Never logs.
    std::optional<QString> save(const Report& report);
    // Queue only. Writes `report` over `path` atomically; false on failure. Never logs.
    bool write(const Report& report, const QString& path);
    // Queue only. The "*.json" files of the folder, oldest first (by birth time, then name;
    // a file whose birth time cannot be read counts as the oldest).
    QStringList waitingFiles() const;
    // The bytes of the report file at `path`: a regular file of at most maxReportBytes, never
    // read through a symbolic link (which could hand someone else's file to the uploader) nor
    // waited on as a FIFO. None otherwise. Any thread.
    static std::optional<QByteArray> read(const QString& path);

    // The waiting reports that read back as records, oldest first. Not on the queue.
    QList<Report> waiting();
    // Deletes every waiting file; returns at once. Any thread.
    void discardWaiting();

    // The end of the log, `lines` lines. Any thread.
    std::optional<QString> logTail(int lines) const { return Reports::logTail(where.log, lines); }

private:
    Places where;
    std::function<bool()> allowed;
    SerialQueue serial{QStringLiteral("ixo.reports")};
};

} // namespace ixo::Reports

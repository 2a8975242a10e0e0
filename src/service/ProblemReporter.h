#pragma once

#include "base/Clock.h"
#include "service/ProblemReport.h"
#include "service/ReportStore.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace ixo {

class IxoAccount;
class SymbolLookup;
class Timer;

namespace Reports {

class ErrorReports;
class ReportUploader;
class Watchdog;

// What the previous run left in the log, read before this run writes its first line there.
struct PreviousLog {
    std::optional<QString> tail;       // last 150 lines
    std::optional<QDateTime> modified; // the log's last modification
};
// Reads the log of `support` now and keeps it for the start; the process entry calls it
// before anything logs. Without it, the start reads the log itself.
void rememberPreviousLog(const QString& support);

// Problem reporting for one normal run: the run marker, standard error into "stderr.log", the
// sink behind Reporter::error, the main-thread watchdog, crash records, the "exit" report for
// a previous run that never quit, and the uploads. Main thread only.
class ProblemReporter : public QObject {
    Q_OBJECT
public:
    struct Config {
        QString support; // holds "Reports", "running.json", "stderr.log", "ixo.log", "Crashes"
        // Whether the copy of Ixo on the instance socket has this pid (a reused pid must not
        // hide a crash). None: no copy is running.
        std::function<bool(qint64)> runningAsIxo;
        // The user's "sendReports" as stored; none: on.
        std::function<bool()> sendingAllowed;
        // Off in tests, which must keep their own standard error.
        bool captureStandardError = true;
        double watchdogLimit = 8;
        // When set, the watchdog also times the main thread's answers at this finer ping, and
        // the longest wait of the run is logged at a normal quit (a developer's measurement).
        std::optional<Clock::Duration> stallPing;
        // Names the functions in crash records' frames; none: the frames keep their offsets.
        // Used on the reports queue.
        std::shared_ptr<SymbolLookup> symbols;
    };

    // Seconds after the start at which crash records and the previous run are taken in.
    static constexpr double intakeDelay = 10;
    // The run marker is a few dozen bytes; a larger "running.json" is not ours.
    static constexpr qint64 maxMarkerBytes = 64 * 1024;

    ProblemReporter(Config config, IxoAccount& account, QObject* parent = nullptr);
    ~ProblemReporter() override;

    // Reads what the previous run left, captures standard error, writes this run's marker,
    // starts the watchdog, installs the error sink and arranges the later work. Once; nothing
    // in a test run.
    void start();
    // Deletes the run marker: this run quits normally.
    void markCleanExit();

    // The previous run's marker when that run never quit normally, else none.
    std::optional<Run> unfinishedRun() const;
    // On the reports queue: the "exit" report for `prior` unless one of `crashes` explains
    // its end (made at or after its launch less 1 s).
    void reportLastRun(const Run& prior, const QList<Report>& crashes,
                       const std::optional<QString>& log, const std::optional<QDateTime>& stopped);

    std::shared_ptr<ReportStore> store() const { return files; }
    ReportUploader& uploader() const { return *sender; }
    Watchdog& watchdog() const { return *dog; }
    QString markerPath() const;

    // The "exit" report's detail for `prior`.
    static QString exitDetail(const Run& prior);

private:
    void writeRun();
    void intake(std::optional<Run> prior, std::optional<QString> lastWords,
                std::optional<QString> log, std::optional<QDateTime> stopped);

    Config config;
    IxoAccount& account;
    std::shared_ptr<ReportStore> files;
    std::shared_ptr<ErrorReports> errors;
    std::unique_ptr<ReportUploader> sender;
    std::unique_ptr<Watchdog> dog;
    std::unique_ptr<Timer> uploadTimer;
    std::unique_ptr<Timer> stderrTimer;
    Clock::TimerId intakeTimer = 0;
    bool started = false;
    bool signedIn = false;
};

} // namespace Reports
} // namespace ixo

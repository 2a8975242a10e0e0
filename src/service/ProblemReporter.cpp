#include "service/ProblemReporter.h"

#include "account/IxoAccount.h"
#include "base/FileIO.h"
#include "base/Log.h"
#include "base/Reporter.h"
#include "base/Timer.h"
#include "platform/CrashHandler.h"
#include "platform/OwnProcesses.h"
#include "service/CrashRecords.h"
#include "service/ErrorReports.h"
#include "service/ReportUploader.h"
#include "service/Watchdog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QPointer>

#include <cmath>

namespace ixo::Reports {

namespace {

QMutex previousMutex;
std::optional<PreviousLog>& remembered() {
    static std::optional<PreviousLog> log;
    return log;
}

PreviousLog readLog(const QString& support) {
    const QString path = QDir(support).filePath(QStringLiteral("ixo.log"));
    PreviousLog previous;
    previous.tail = logTail(path, 150);
    const QFileInfo info(path);
    if (info.exists()) previous.modified = info.lastModified().toUTC();
    return previous;
}

} // namespace

void rememberPreviousLog(const QString& support) {
    PreviousLog log = readLog(support);
    QMutexLocker lock(&previousMutex);
    remembered() = std::move(log);
}

ProblemReporter::ProblemReporter(Config config, IxoAccount& account, QObject* parent)
    : QObject(parent), config(std::move(config)), account(account) {
    const QDir support(this->config.support);
    files = std::make_shared<ReportStore>(
        ReportStore::Places{support.filePath(QStringLiteral("Reports")),
                            support.filePath(QStringLiteral("ixo.log"))},
        this->config.sendingAllowed);
    sender = std::make_unique<ReportUploader>(files, account);
    dog = std::make_unique<Watchdog>(files);
}

ProblemReporter::~ProblemReporter() {
    if (intakeTimer) Clock::instance().cancel(intakeTimer);
    if (errors) Reporter::setSink(nullptr);
    // The watchdog first: its ticks save through the store.
    dog.reset();
    files->queue().drain();
}

QString ProblemReporter::markerPath() const {
    return QDir(config.support).filePath(QStringLiteral("running.json"));
}

std::optional<Run> ProblemReporter::unfinishedRun() const {
    // Only a regular file of a marker's size: a FIFO in its place would hold the launch.
    const auto data = FileIO::readRegularFile(markerPath(), maxMarkerBytes);
    if (!data) return std::nullopt;
    auto run = decodeRun(*data);
    if (!run) return std::nullopt;
    // Another copy of Ixo still running under that pid: its run is not over.
    if (run->pid != OwnProcesses::self() && config.runningAsIxo && config.runningAsIxo(run->pid))
        return std::nullopt;
    return run;
}

void ProblemReporter::writeRun() {
    const Run run{std::int32_t(OwnProcesses::self()), Clock::now().toUTC(), version(), build()};
    // On the reports queue: the write flushes the file and its folder to the disk, which the
    // main thread must not wait for while the program starts.
    files->queue().async([path = markerPath(), data = encode(run)] {
        if (const auto written = FileIO::writeAtomically(path, data, FileIO::PrivateFile); !written)
            Log::info(QStringLiteral("The run marker could not be written (") + written.reason +
                      QStringLiteral("); a crash of this run may go unreported"));
    });
}

void ProblemReporter::markCleanExit() {
    // After the marker's write, which may still be queued.
    files->queue().sync([path = markerPath()] { QFile::remove(path); });
    if (started && config.stallPing)
        Log::info(QStringLiteral("The main thread's longest wait this run: %1 ms; less the "
                                 "time it waited for a free core: %2 ms")
                      .arg(qint64(std::lround(dog->longestStall() * 1000)))
                      .arg(qint64(std::lround(dog->longestOwnStall() * 1000))));
}

QString ProblemReporter::exitDetail(const Run& prior) {
    const QLocale locale = QLocale::system();
    const QDateTime local = prior.launched.toLocalTime();
    return QStringLiteral("Ixo ") + prior.version + QStringLiteral(" (") +
           QString::number(prior.build) + QStringLiteral(") started at ") +
           locale.toString(local.date(), QLocale::ShortFormat) + QStringLiteral(", ") +
           locale.toString(local.time(), QLocale::ShortFormat) +
           QStringLiteral(" and stopped without quitting normally, and no crash record was "
                          "written for it: it was force-quit, killed, the computer lost power, or "
                          "the crash wasn't written up. Its last log lines are below.");
}

void ProblemReporter::reportLastRun(const Run& prior, const QList<Report>& crashes,
                                    const std::optional<QString>& log,
                                    const std::optional<QDateTime>& stopped) {
    const QDateTime since = prior.launched.addSecs(-1);
    for (const Report& crash : crashes)
        if (crash.happenedAt >= since) return;
    Report report;
    report.kind = QStringLiteral("exit");
    report.title = QStringLiteral("Ixo quit unexpectedly");
    report.fingerprint = fingerprint({QStringLiteral("exit")});
    report.detail = exitDetail(prior);
    report.log = log;
    report.version = prior.version;
    report.build = prior.build;
    report.os = os();
    report.device = device();
    report.happenedAt = stopped && *stopped > prior.launched ? *stopped : prior.launched;
    files->save(report);
}

void ProblemReporter::start() {
    if (started || Reporter::testing()) return;
    started = true;
    const std::optional<Run> prior = unfinishedRun();
    PreviousLog previous;
    {
        QMutexLocker lock(&previousMutex);
        previous = remembered() ? *remembered() : readLog(config.support);
        remembered().reset();
    }
    const std::optional<QString> log = prior ? previous.tail : std::nullopt;
    std::optional<QString> lastWords;
    if (config.captureStandardError) {
        Reporter::setStderrPath(QDir(config.support).filePath(QStringLiteral("stderr.log")));
        lastWords = Reporter::captureStandardError();
    }
    writeRun();
    // The libraries loaded since the process began (plugins) join the crash handler's map.
    if (config.captureStandardError) CrashHandler::refreshImages();
    dog->start(config.watchdogLimit);
    if (config.stallPing) dog->watchStalls(*config.stallPing);

    errors = std::make_shared<ErrorReports>(files,
                                            [self = QPointer<ProblemReporter>(this)](double after) {
                                                if (self) self->sender->upload(after);
                                            });
    Reporter::setSink(errors);

    const std::optional<QDateTime> stopped = previous.modified;
    intakeTimer =
        Clock::instance().schedule(seconds(intakeDelay), [this, prior, lastWords, log, stopped] {
            intakeTimer = 0;
            intake(prior, lastWords, log, stopped);
        });

    signedIn = account.signedIn();
    connect(&account, &IxoAccount::sessionChanged, this, [this] {
        const bool now = account.signedIn();
        // The session read back at launch is no sign-in: only one the user makes asks for an
        // upload of what waits.
        if (now && !signedIn && !account.restoring()) sender->upload(5);
        signedIn = now;
    });

    uploadTimer = std::make_unique<Timer>();
    uploadTimer->setInterval(seconds(600));
    connect(uploadTimer.get(), &Timer::timeout, this, [this] { sender->upload(0); });
    uploadTimer->start();
    stderrTimer = std::make_unique<Timer>();
    stderrTimer->setInterval(seconds(60));
    connect(stderrTimer.get(), &Timer::timeout, this,
            [] { Reporter::restartStandardErrorIfLarge(); });
    if (config.captureStandardError) stderrTimer->start();
}

void ProblemReporter::intake(std::optional<Run> prior, std::optional<QString> lastWords,
                             std::optional<QString> log, std::optional<QDateTime> stopped) {
    const QString crashFolder = QDir(config.support).filePath(QStringLiteral("Crashes"));
    QPointer<ProblemReporter> self(this);
    files->queue().async([this, self, crashFolder, prior, lastWords, log, stopped] {
        const QList<Report> crashes = takeCrashRecords(
            *files, crashFolder, prior ? lastWords : std::nullopt,
            prior ? std::optional<QDateTime>(prior->launched) : std::nullopt, config.symbols.get());
        if (prior) reportLastRun(*prior, crashes, log, stopped);
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app,
                [self] {
                    if (self) self->sender->upload(1);
                },
                Qt::QueuedConnection);
    });
}

} // namespace ixo::Reports

#include "selftest/ReportsSelfTest.h"

#include "account/IxoAccount.h"
#include "base/AppPaths.h"
#include "base/Async.h"
#include "base/Clock.h"
#include "base/FileIO.h"
#include "base/Log.h"
#include "base/Reporter.h"
#include "knowledge/ModelResponses.h"
#include "platform/SymbolLookup.h"
#include "selftest/AccountSelfTest.h"
#include "service/CrashRecords.h"
#include "service/ErrorReports.h"
#include "service/ProblemReport.h"
#include "service/ProblemReporter.h"
#include "service/ReportStore.h"
#include "service/ReportUploader.h"
#include "service/Watchdog.h"
#include "settings/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QSettings>
#include <QUuid>

#include <exception>
#include <memory>
#include <optional>
#include <thread>

namespace ixo::ReportsSelfTest {

namespace {

using Reports::Report;

const QString crashTest = QStringLiteral("Ixo crash test");
// The longest title the crash test's report may have: the message, its place and the function.
constexpr qsizetype crashTitleLength = 160;
const QString startName = QStringLiteral("Start a copy of Ixo that crashes");
const QString signUpName = QStringLiteral("Sign up a throwaway account");

QList<Report> ofKind(const QList<Report>& reports, const QString& kind) {
    QList<Report> found;
    for (const Report& r : reports)
        if (r.kind == kind) found << r;
    return found;
}

int countWith(const QList<Report>& reports, const QSet<QString>& fingerprints) {
    int n = 0;
    for (const Report& r : reports)
        if (fingerprints.contains(r.fingerprint)) ++n;
    return n;
}

// The check of a failed step: its one line, with what went wrong.
QString describe(const std::exception_ptr& error) {
    return ModelResponses::describe(error);
}

// The waits of the run go by on the event loop: the watchdog's pings, the uploads and the
// timers carry on meanwhile.
QCoro::Task<void> wait(double secondsToWait) {
    co_await sleepFor(seconds(secondsToWait));
}

} // namespace

QCoro::Task<bool> run(Options options) {
    CheckPrinter printer(std::move(options.print));
    const auto check = [&](bool ok, const QString& name, const QString& detail) {
        printer.checkShowing(ok, name, detail);
    };
    const QString executable =
        options.executable.isEmpty() ? QCoreApplication::applicationFilePath() : options.executable;
    const QString crashFolder = options.crashFolder.isEmpty()
                                    ? QDir(AppPaths::support()).filePath(QStringLiteral("Crashes"))
                                    : options.crashFolder;

    // 1. The reporter's places, in a folder of this run.
    const QString folder = QDir(QDir::tempPath())
                               .filePath(QStringLiteral("ixo-reports-") +
                                         QUuid::createUuid().toString(QUuid::WithoutBraces));
    QDir().mkpath(folder);
    const auto cleanUp = [folder] { QDir(folder).removeRecursively(); };
    const QString stderrFile = QDir(folder).filePath(QStringLiteral("stderr.log"));
    Reporter::setStderrPath(stderrFile);

    // No keychain: the user's stored session is neither read nor replaced.
    IxoAccount account(nullptr);
    Reports::ProblemReporter::Config config;
    config.support = folder;
    config.captureStandardError = false;
    config.symbols = makeElfSymbolLookup();
    // Made as in normal use: with the user's reports turned off nothing is saved.
    config.sendingAllowed = [] {
        return Reports::sendingAllowed(Settings::openStandardStore()->value("sendReports"));
    };
    auto reporter = std::make_unique<Reports::ProblemReporter>(config, account);
    const std::shared_ptr<Reports::ReportStore> store = reporter->store();
    const QDateTime start = Clock::now().addSecs(-1);

    // 2-3. The copy that crashes.
    QProcess child;
    child.setProgram(executable);
    child.setArguments({QStringLiteral("--crash-now"), stderrFile});
    child.setStandardErrorFile(QProcess::nullDevice());
    child.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    child.start();
    if (!child.waitForStarted(30000)) {
        check(false, startName, child.errorString());
        reporter.reset();
        cleanUp();
        co_return false;
    }
    const qint64 childPid = child.processId();
    child.waitForFinished(60000);
    const bool crashed =
        child.state() == QProcess::NotRunning && child.exitStatus() == QProcess::CrashExit;
    check(crashed, QStringLiteral("A copy of Ixo crashes on purpose"),
          QStringLiteral("signal ") + QString::number(child.exitCode()));

    // 4. The crash record.
    QStringList files;
    for (int attempt = 0; attempt < options.crashWaits && files.isEmpty(); ++attempt) {
        co_await wait(1);
        files = Reports::crashFiles(crashFolder, start);
    }
    // Another crash of this program since the start may be listed too: the child's own record
    // (its pid is in the name) is the one examined.
    QString crashFile = files.isEmpty() ? QString() : files.first();
    for (const QString& path : files)
        if (QFileInfo(path).completeBaseName().endsWith(QLatin1Char('-') +
                                                        QString::number(childPid)))
            crashFile = path;
    check(!files.isEmpty(), QStringLiteral("Ixo's crash handler writes a crash record for it"),
          crashFile.isEmpty() ? QStringLiteral("none within %1 s").arg(options.crashWaits)
                              : QFileInfo(crashFile).fileName());

    // 5. The last words.
    const std::optional<QString> lastWords = Reporter::lastRunStandardError();
    check(lastWords && lastWords->contains(QStringLiteral("Fatal error: ") + crashTest),
          QStringLiteral("It keeps the crashed copy's last words from standard error"),
          lastWords ? *lastWords : QStringLiteral("none"));

    // 6. The crash reports, saved as waiting reports of this run.
    QList<Report> crashes;
    store->queue().sync([&] {
        crashes =
            Reports::reportCrashRecords(*store, files, lastWords, start, config.symbols.get());
    });
    std::optional<Report> crash;
    if (!crashes.isEmpty()) {
        const qsizetype at = files.indexOf(crashFile);
        crash = at >= 0 && at < crashes.size() && crashes.size() == files.size() ? crashes[at]
                                                                                 : crashes.first();
    }
    // A title is read at a glance: the function is named without its parameter list.
    check(crash && crash->kind == QLatin1String("crash") && crash->title.contains(crashTest) &&
              crash->title.size() <= crashTitleLength,
          QStringLiteral("The report says what happened, and where, in a short title"),
          crash ? crash->title : QStringLiteral("none"));
    const qsizetype detailLength = crash && crash->detail ? crash->detail->size() : 0;
    check(crash && crash->detail && crash->detail->contains(QStringLiteral("Crashed thread")) &&
              crash->detail->contains(QStringLiteral("Ixo's crash record")),
          QStringLiteral("It has the crashed thread and the crash handler's own record"),
          QString::number(detailLength) + QStringLiteral(" characters"));

    // 7. The same record read again.
    const std::optional<Report> again =
        crashFile.isEmpty() ? std::nullopt
                            : Reports::crashReport(crashFile, std::nullopt, config.symbols.get());
    check(crash && again && crash->fingerprint == again->fingerprint,
          QStringLiteral("The same crash gets the same fingerprint"),
          crash ? crash->fingerprint : QString());

    // 8. Only the crash test's records go; another crash stays for the next launch.
    for (const QString& path : files) {
        const std::optional<Report> report = Reports::crashReport(path, lastWords);
        if (report && report->title.contains(crashTest)) QFile::remove(path);
    }

    // 9. A run that never quit.
    Reports::Run fixture;
    fixture.pid = 99999;
    fixture.launched = Clock::now().toUTC().addSecs(-120);
    fixture.version = QStringLiteral("0.0.1");
    fixture.build = 1;
    FileIO::writeAtomically(reporter->markerPath(), Reports::encode(fixture), FileIO::PrivateFile);
    const std::optional<Reports::Run> unfinished = reporter->unfinishedRun();
    check(unfinished && unfinished->pid == 99999,
          QStringLiteral("A run that never quit normally is noticed"), QString());

    // 10. Its report, once, and none when a crash explains its end.
    if (unfinished) {
        const QDateTime stopped = Clock::now().toUTC();
        const Reports::Run prior = *unfinished;
        Reports::ProblemReporter* self = reporter.get();
        store->queue().sync([&] {
            self->reportLastRun(
                prior, {}, QStringLiteral("12:00:00.000 The last line before it stopped"), stopped);
            if (crash) {
                Report explained = *crash;
                explained.happenedAt = Clock::now().toUTC();
                self->reportLastRun(prior, {explained}, std::nullopt, stopped);
            }
        });
    }
    {
        const QList<Report> exits = ofKind(store->waiting(), QStringLiteral("exit"));
        check(exits.size() == 1 && exits.first().log &&
                  exits.first().log->contains(QStringLiteral("The last line")),
              QStringLiteral("It's reported once as an unexpected quit, with its log, and not "
                             "when a crash explains it"),
              exits.isEmpty() ? QStringLiteral("none") : exits.first().title);
    }

    // 11. A normal quit.
    reporter->markCleanExit();
    check(!reporter->unfinishedRun(), QStringLiteral("Quitting normally clears the marker"),
          QString());

    // 12. A frozen main thread: 5 s held against a limit of 3 s.
    reporter->watchdog().start(3);
    co_await wait(2);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    co_await wait(3);
    {
        const QList<Report> hangs = ofKind(store->waiting(), QStringLiteral("hang"));
        check(!hangs.isEmpty() && hangs.first().title.startsWith(QStringLiteral("Ixo froze for")),
              QStringLiteral("A frozen main thread is reported, with how long it lasted"),
              hangs.isEmpty() ? QStringLiteral("none") : hangs.first().title);
    }

    // 13. One error twice, with a different number.
    auto errors = std::make_shared<Reports::ErrorReports>(store, [](double) {});
    Reporter::setSink(errors);
    // From one source line: only the number differs, so both make one problem.
    for (const int n : {7, 8})
        Log::error(QStringLiteral("Reporter self-test error ") + QString::number(n));
    co_await wait(1);
    {
        const QList<Report> logged = ofKind(store->waiting(), QStringLiteral("error"));
        check(logged.size() == 1 && logged.first().count == 2,
              QStringLiteral("A repeated error is one report, counted"),
              logged.isEmpty() ? QStringLiteral("none")
                               : logged.first().title + QStringLiteral(" \u00d7") +
                                     QString::number(logged.first().count));
    }

    // 14. The throwaway account. Its password exists in this block alone.
    const QString address = QStringLiteral("smoke+reports") +
                            QString::number(Clock::now().toSecsSinceEpoch()) + QLatin1Char('@') +
                            AccountSelfTest::mailDomain();
    {
        std::optional<QString> failure;
        try {
            QCoro::Task<void> signing = account.signUp(address, AccountSelfTest::newPassword());
            co_await std::move(signing);
        } catch (...) {
            failure = describe(std::current_exception());
        }
        if (failure) {
            check(false, signUpName, *failure);
            Reporter::setSink(nullptr);
            reporter.reset();
            cleanUp();
            co_return false;
        }
    }

    // 15. The upload: this run's four reports, known by their fingerprints, so that a report of
    // another crash waiting beside them changes nothing.
    QSet<QString> ours;
    for (const Report& r : store->waiting())
        if (r.kind != QLatin1String("crash") || (crash && r.fingerprint == crash->fingerprint))
            if (r.kind != QLatin1String("error") ||
                r.title.contains(QStringLiteral("Reporter self-test error")))
                ours.insert(r.fingerprint);
    const int waitingBefore = countWith(store->waiting(), ours);
    QCoro::Task<int> sending = reporter->uploader().send();
    const int sent = co_await std::move(sending);
    const int waitingAfter = countWith(store->waiting(), ours);
    check(waitingBefore == 4 && sent >= waitingBefore && waitingAfter == 0,
          QStringLiteral("Every report reaches Supabase"),
          QString::number(sent) + QStringLiteral(" of ") + QString::number(waitingBefore));

    // 16-17. The account, then out.
    printer.say(QString());
    const QString user = account.session() && !account.session()->userID.isEmpty()
                             ? account.session()->userID
                             : QStringLiteral("?");
    printer.say(QStringLiteral("Test account: ") + address + QStringLiteral(" (user ") + user +
                QLatin1Char(')'));
    {
        QCoro::Task<void> leaving = account.signOut();
        co_await std::move(leaving);
    }

    // 18. The summary.
    const int failed = printer.failures();
    printer.say(failed == 0 ? QStringLiteral("All checks passed")
                            : QString::number(failed) + QStringLiteral(" check(s) failed"));
    Reporter::setSink(nullptr);
    reporter.reset();
    cleanUp();
    co_return failed == 0;
}

QCoro::Task<bool> runMode() {
    QCoro::Task<bool> running = run();
    const bool passed = co_await std::move(running);
    co_return passed;
}

} // namespace ixo::ReportsSelfTest

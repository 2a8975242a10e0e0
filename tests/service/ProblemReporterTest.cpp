// The launch of problem reporting: the run marker, the previous run's end, its standard
// error, the "exit" report, and the uploads it asks for; on virtual time with a private
// support folder.
#include "service/ProblemReporter.h"
#include "account/IxoAccount.h"
#include "account/IxoService.h"
#include "account/Keychain.h"
#include "base/AppPaths.h"
#include "base/FileIO.h"
#include "base/Log.h"
#include "base/Reporter.h"
#include "service/ErrorReports.h"
#include "service/ReportUploader.h"
#include "support/EventLoop.h"
#include "support/FakeBackend.h"
#include "support/FakeRelay.h"
#include "support/MemorySecretStore.h"
#include "support/TestServices.h"
#include "support/VirtualClock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <future>

#include <unistd.h>

using namespace ixo;
using namespace ixo::Reports;
using test::FakeBackend;

namespace {

void saveFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

class ProblemReporterTest : public ::testing::Test {
protected:
    void SetUp() override {
        Reporter::setTesting(false);
        IxoService::use(test::loopbackServices(backend));
    }
    void TearDown() override {
        reporter.reset();
        Reporter::setTesting(true);
    }

    std::unique_ptr<ProblemReporter> make(std::function<bool(pid_t)> running = {},
                                          IxoAccount* of = nullptr) {
        ProblemReporter::Config config;
        config.support = dir.path();
        config.runningAsIxo = std::move(running);
        config.captureStandardError = false;
        return std::make_unique<ProblemReporter>(config, of ? *of : account);
    }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    QList<Report> reports() {
        reporter->store()->queue().drain();
        return reporter->store()->waiting();
    }
    // A run that was killed: its marker and its log.
    Reports::Run killedRun() {
        const Reports::Run run{999999, QDateTime(QDate(2026, 3, 2), QTime(8, 0), Qt::UTC),
                               QStringLiteral("0.0.9"), 17};
        saveFile(path("running.json"), encode(run));
        saveFile(path("ixo.log"), "08:00:00.000 Ixo launched\n08:10:00.000 last line\n");
        return run;
    }

    test::VirtualClock clock{QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC)};
    QTemporaryDir dir;
    FakeBackend backend;
    IxoAccount account{std::make_shared<Keychain>(std::make_shared<test::MemorySecretStore>())};
    std::unique_ptr<ProblemReporter> reporter;
};

} // namespace

TEST_F(ProblemReporterTest, AMarkerIsAnUnfinishedRunUnlessItsCopyStillRuns) {
    reporter = make();
    EXPECT_FALSE(reporter->unfinishedRun());
    saveFile(path("running.json"), "{\"pid\":");
    EXPECT_FALSE(reporter->unfinishedRun());

    const Reports::Run other{4242, QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC), "0.1.0", 3};
    saveFile(path("running.json"), encode(other));
    EXPECT_EQ(reporter->unfinishedRun(), other);
    // The pid belongs to a living Ixo: that run goes on.
    reporter = make([](pid_t pid) { return pid == 4242; });
    EXPECT_FALSE(reporter->unfinishedRun());
    // Another program got the pid since: that run is over.
    reporter = make([](pid_t pid) { return pid == 1; });
    EXPECT_EQ(reporter->unfinishedRun(), other);
    // A marker of this very process counts too.
    const Reports::Run self{std::int32_t(::getpid()), other.launched, "0.1.0", 3};
    saveFile(path("running.json"), encode(self));
    reporter = make([](pid_t) { return true; });
    EXPECT_EQ(reporter->unfinishedRun(), self);
}

TEST_F(ProblemReporterTest, AnExitReportUnlessACrashExplainsTheEnd) {
    reporter = make();
    const Reports::Run prior{1, QDateTime(QDate(2026, 3, 2), QTime(8, 0), Qt::UTC), "0.0.9", 17};
    Report crash;
    crash.kind = QStringLiteral("crash");
    const struct {
        const char* name;
        std::optional<qint64> crashSecondsAfterLaunch;
        bool exitReport;
    } cases[] = {
        {"no crash", std::nullopt, true},
        {"a crash after the launch", 300, false},
        {"a crash a second before", -1, false},
        {"a crash two seconds before", -2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reporter->store()->discardWaiting();
        QList<Report> crashes;
        if (c.crashSecondsAfterLaunch) {
            crash.happenedAt = prior.launched.addSecs(*c.crashSecondsAfterLaunch);
            crashes << crash;
        }
        reporter->store()->queue().sync([&] {
            reporter->reportLastRun(prior, crashes, QStringLiteral("tail\n"),
                                    prior.launched.addSecs(600));
        });
        EXPECT_EQ(reports().size(), c.exitReport ? 1 : 0);
    }
    const Report exit = reports().value(0);
    EXPECT_EQ(exit.kind, QStringLiteral("exit"));
    EXPECT_EQ(exit.title, QStringLiteral("Ixo quit unexpectedly"));
    EXPECT_EQ(exit.fingerprint, fingerprint({QStringLiteral("exit")}));
    EXPECT_EQ(exit.version, QStringLiteral("0.0.9"));
    EXPECT_EQ(exit.build, 17);
    EXPECT_EQ(exit.log, QStringLiteral("tail\n"));
    EXPECT_EQ(exit.happenedAt, prior.launched.addSecs(600));
    EXPECT_TRUE(exit.detail->startsWith(QStringLiteral("Ixo 0.0.9 (17) started at ")));

    // A log older than the launch (or none) dates the report at the launch.
    reporter->store()->discardWaiting();
    reporter->store()->queue().sync(
        [&] { reporter->reportLastRun(prior, {}, std::nullopt, prior.launched.addSecs(-60)); });
    ASSERT_EQ(reports().size(), 1);
    EXPECT_EQ(reports()[0].happenedAt, prior.launched);
    EXPECT_FALSE(reports()[0].log);
}

TEST_F(ProblemReporterTest, TheStartReportsTheKilledRunOnceAndReplacesItsMarker) {
    const Reports::Run killed = killedRun();
    rememberPreviousLog(dir.path());
    // This run's first line, written after the previous log was read, is not the dead run's.
    writeFile(path("ixo.log"), "09:00:00.000 hand-over line\n");
    reporter = make();
    // The new marker is written on the reports queue, never on the starting main thread: with
    // the queue held, start() returns and the killed run's marker is still there.
    std::promise<void> release;
    reporter->store()->queue().async([held = release.get_future().share()] { held.wait(); });
    reporter->start();
    EXPECT_EQ(decodeRun(*FileIO::readAll(path("running.json")))->pid, killed.pid);
    release.set_value();
    reporter->store()->queue().sync([] {});

    const auto marker = decodeRun(*FileIO::readAll(path("running.json")));
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->pid, ::getpid());
    EXPECT_EQ(marker->version, version());
    EXPECT_EQ(marker->launched, clock.wallNow().toUTC());

    clock.advance(seconds(ProblemReporter::intakeDelay - 1));
    EXPECT_TRUE(reports().isEmpty());
    clock.advance(seconds(1));
    const QList<Report> all = reports();
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0].kind, QStringLiteral("exit"));
    EXPECT_EQ(all[0].version, killed.version);
    EXPECT_EQ(all[0].build, killed.build);
    EXPECT_EQ(all[0].log, QStringLiteral("08:00:00.000 Ixo launched\n08:10:00.000 last line\n"));
    // An upload is asked for a second after the intake.
    QCoreApplication::processEvents();
    EXPECT_TRUE(reporter->uploader().scheduled());

    reporter->markCleanExit();
    EXPECT_FALSE(QFile::exists(path("running.json")));
}

// The reporter starts before the account has read its stored session: that session coming back
// is no sign-in and asks for no upload; a sign-in of the user's does.
TEST_F(ProblemReporterTest, ASessionRestoredAtLaunchIsNoSignInButTheUsersSignInUploads) {
    auto secrets = std::make_shared<test::MemorySecretStore>();
    const AuthSession stored{QStringLiteral("access-1"), QStringLiteral("refresh-1"),
                             clock.wallNow().toUTC().addSecs(3600), QStringLiteral("user-1"),
                             QStringLiteral("ada@example.com")};
    secrets->items.insert({Keychain::service, IxoAccount::keychainAccount},
                          QString::fromUtf8(stored.toJson()));
    IxoAccount restored{std::make_shared<Keychain>(secrets)};
    reporter = make({}, &restored);
    reporter->start();

    bool started = false;
    auto starting = [](IxoAccount& account, bool& done) -> QCoro::Task<void> {
        co_await account.start();
        done = true;
    }(restored, started);
    ASSERT_TRUE(test::waitUntil([&] { return started; }));
    ASSERT_TRUE(restored.signedIn());
    QCoreApplication::processEvents();
    EXPECT_FALSE(reporter->uploader().scheduled()) << "a restored session is no sign-in";

    bool signedOut = false;
    auto out = [](IxoAccount& account, bool& done) -> QCoro::Task<void> {
        co_await account.signOut();
        done = true;
    }(restored, signedOut);
    ASSERT_TRUE(test::waitUntil([&] { return signedOut; }));
    ASSERT_TRUE(test::signIn(backend, restored));
    EXPECT_TRUE(reporter->uploader().scheduled()) << "the user's own sign-in sends what waits";
}

TEST_F(ProblemReporterTest, ACrashRecordOfTheKilledRunTakesThePlaceOfTheExitReport) {
    killedRun();
    QDir().mkpath(path("Crashes"));
    saveFile(path("Crashes/Ixo-2026-03-02-080500-999999.ips"),
             "{\"app_version\":\"0.0.9\",\"build_version\":\"17\",\"timestamp\":\"2026-03-02 "
             "08:05:00.00 +0000\"}\n{\"exception\":{\"type\":\"Aborted\",\"signal\":\"SIGABRT\"}}");
    reporter = make();
    reporter->start();
    clock.advance(seconds(ProblemReporter::intakeDelay));
    const QList<Report> all = reports();
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0].kind, QStringLiteral("crash"));
    EXPECT_EQ(all[0].title, QStringLiteral("Aborted (SIGABRT)"));
    EXPECT_TRUE(QDir(path("Crashes")).isEmpty());
}

TEST_F(ProblemReporterTest, WithoutAMarkerNothingIsReportedAndErrorsReachTheSink) {
    saveFile(path("ixo.log"), "08:00:00.000 quit normally\n");
    reporter = make();
    reporter->start();
    clock.advance(seconds(ProblemReporter::intakeDelay + 1));
    EXPECT_TRUE(reports().isEmpty());

    // The sink behind Log::error is installed.
    Reporter::error(QStringLiteral("Disk full"), QStringLiteral("src/x.cpp:1"));
    const QList<Report> all = reports();
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0].kind, QStringLiteral("error"));
    reporter.reset();
    // Gone with the reporter: nothing is handed to a sink that no longer exists.
    Reporter::error(QStringLiteral("Disk full"), QStringLiteral("src/x.cpp:1"));
}

TEST_F(ProblemReporterTest, ReportsOffStillWriteTheMarker) {
    killedRun();
    ProblemReporter::Config config;
    config.support = dir.path();
    config.captureStandardError = false;
    config.sendingAllowed = [] { return false; };
    reporter = std::make_unique<ProblemReporter>(config, account);
    reporter->start();
    clock.advance(seconds(ProblemReporter::intakeDelay + 1));
    reporter->store()->queue().sync([] {});
    EXPECT_EQ(decodeRun(*FileIO::readAll(path("running.json")))->pid, ::getpid());
    EXPECT_TRUE(QDir(path("Reports")).entryList(QDir::Files).isEmpty());
}

TEST(StandardErrorTest, LastWordsAreThePreviousRunsLinesAfterItsHeader) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("stderr.log"));
    const QString before = Reporter::stderrPath();
    Reporter::setStderrPath(file);
    const QByteArray header = Reporter::runHeader.toUtf8();
    const struct {
        const char* name;
        QByteArray content;
        std::optional<QString> words;
    } cases[] = {
        {"two runs",
         header + "2026-01-01T00:00:00Z (pid 1)\nold\n" + header +
             "2026-01-02T00:00:00Z (pid 2)\nnew one\n\n\nnew two\n",
         QStringLiteral("new one\nnew two")},
        {"nothing after the header", header + "2026-01-02T00:00:00Z (pid 2)\n", std::nullopt},
        {"no header: the first line is taken for one", "partial\nline a\nline b\n",
         QStringLiteral("line a\nline b")},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        saveFile(file, c.content);
        EXPECT_EQ(Reporter::lastRunStandardError(), c.words);
    }
    // From the last 32,000 bytes, whose first line is partial and dropped; then the last
    // 20,000 code points, where a fatal message stands.
    QByteArray many = header + "x (pid 3)\n";
    for (int i = 0; i < 1000; ++i)
        many += QByteArray::number(i).rightJustified(39, '.') + '\n';
    saveFile(file, many);
    const auto words = Reporter::lastRunStandardError();
    ASSERT_TRUE(words);
    EXPECT_EQ(words->size(), 20000);
    const auto line = [](int n) {
        return QString::fromLatin1(QByteArray::number(n).rightJustified(39, '.'));
    };
    EXPECT_TRUE(words->contains(line(999))) << words->right(80).toStdString();
    EXPECT_TRUE(words->contains(line(500)));
    EXPECT_FALSE(words->contains(line(499)));
    // At most 20,000 code points.
    writeFile(file, header + "x (pid 3)\n" + QByteArray(30000, 'a'));
    EXPECT_EQ(Reporter::lastRunStandardError()->size(), 20000);
    QFile::remove(file);
    EXPECT_FALSE(Reporter::lastRunStandardError());
    Reporter::setStderrPath(before);
}

TEST(StandardErrorTest, AFileGrownPastItsBoundDuringARunStartsAgain) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("stderr.log"));
    // In a child process: the capture takes the process's own standard error.
    EXPECT_EXIT(
        {
            Reporter::setStderrPath(file);
            Reporter::captureStandardError();
            const QByteArray chunk(100000, 'n');
            for (int i = 0; i < 21; ++i)
                if (::write(STDERR_FILENO, chunk.constData(), size_t(chunk.size())) < 0) _exit(3);
            Reporter::restartStandardErrorIfLarge();
            std::fputs("after the restart\n", stderr);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    const QByteArray content = *FileIO::readAll(file);
    EXPECT_LT(content.size(), 200);
    EXPECT_TRUE(content.startsWith(Reporter::runHeader.toUtf8()))
        << content.left(200).toStdString();
    EXPECT_TRUE(content.endsWith("after the restart\n"));
}

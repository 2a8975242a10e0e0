// What the program reads back from its support folder at launch, with something other than its
// own regular file in a file's place: a FIFO nobody writes (a reader that waited on it would hold
// the launch for good; this suite runs on its own with a short time-out for that), a symbolic link
// to a file outside the folder (its content must not be read as ours, nor end up in a report, and
// the file must stay as it was), and a file far larger than any the program writes.
#include "account/IxoAccount.h"
#include "account/Keychain.h"
#include "base/FileIO.h"
#include "base/Reporter.h"
#include "knowledge/FileWorkflowStore.h"
#include "knowledge/KnowledgeFiles.h"
#include "service/CrashRecords.h"
#include "service/ProblemReport.h"
#include "service/ProblemReporter.h"
#include "service/ReportStore.h"
#include "support/ChildEnvironment.h"
#include "support/EventLoop.h"
#include "support/MemorySecretStore.h"
#include "support/VirtualClock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace ixo;

namespace {

using namespace Qt::StringLiterals;

// Public: each file's reader below is handed the fixture.
class WithFifosAndLinks : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(support.isValid());
        ASSERT_TRUE(elsewhere.isValid());
        for (const char* folder : {"Reports", "Crashes", "Workflows"})
            ASSERT_TRUE(QDir(support.path()).mkpath(QLatin1String(folder)));
        stderrBefore = Reporter::stderrPath();
    }
    void TearDown() override { Reporter::setStderrPath(stderrBefore); }

    QString at(const QString& name) const { return support.filePath(name); }

    test::VirtualClock clock{QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC)};
    QTemporaryDir support;
    QTemporaryDir elsewhere;
    QString stderrBefore;
    IxoAccount account{std::make_shared<Keychain>(std::make_shared<test::MemorySecretStore>())};
};

// One file of the folder: its name, what the program would write there (so that a link to a
// copy of it elsewhere would read as ours), and whether the program read it.
struct SupportFile {
    const char* name;
    QByteArray content;
    // True when the reader took in something of the file.
    std::function<bool(WithFifosAndLinks&, const QString& path)> read;
    // A file this large (padded with blanks, still what the program writes) is refused; 0: the
    // reader reads only one end of its file, whatever its size.
    qint64 tooLarge = 0;
};

QByteArray runMarker() {
    return Reports::encode(Reports::Run{999999, QDateTime(QDate(2026, 3, 2), QTime(8, 0), Qt::UTC),
                                        QStringLiteral("0.0.9"), 17});
}

QByteArray waitingReport() {
    Reports::Report report;
    report.kind = QStringLiteral("error");
    report.title = QStringLiteral("someone else's file");
    report.fingerprint = QStringLiteral("f");
    report.version = QStringLiteral("0.0.9");
    report.happenedAt = QDateTime(QDate(2026, 3, 2), QTime(8, 0), Qt::UTC);
    return Reports::encode(report);
}

} // namespace

TEST_F(WithFifosAndLinks, NoReaderOfTheSupportFolderWaitsOnAFifoReadsThroughALinkOrTakesAHugeFile) {
    const QByteArray logLines = "08:00:00.000 Ixo launched\n08:10:00.000 last line\n";
    const SupportFile files[] = {
        {"running.json", runMarker(),
         [](WithFifosAndLinks& t, const QString&) {
             ProblemReporter::Config config;
             config.support = t.support.path();
             config.captureStandardError = false;
             return ProblemReporter(config, t.account).unfinishedRun().has_value();
         },
         ProblemReporter::maxMarkerBytes + 1},
        {"stderr.log", Reporter::runHeader.toUtf8() + "2026-03-02T08:00:00Z (pid 7)\nlast words\n",
         [](WithFifosAndLinks&, const QString& path) {
             Reporter::setStderrPath(path);
             return Reporter::lastRunStandardError().has_value();
         }},
        {"ixo.log", logLines,
         [](WithFifosAndLinks&, const QString& path) {
             return Reports::logTail(path, 150).has_value();
         }},
        {"Reports/error-1.json", waitingReport(),
         [](WithFifosAndLinks& t, const QString&) {
             Reports::ReportStore store({t.at(u"Reports"_s), t.at(u"ixo.log"_s)});
             return !store.waiting().isEmpty();
         },
         Reports::ReportStore::maxReportBytes + 1},
        {"Crashes/Ixo-2026-03-02-080000-7.ips",
         R"({"app_name":"Ixo","timestamp":"2026-03-02 08:00:00.00 +0000"})"
         "\n"
         R"({"exception":{"signal":"SIGSEGV"}})",
         [](WithFifosAndLinks&, const QString& path) {
             return Reports::crashReport(path).has_value();
         }},
        {"Workflows/null-optionals.json",
         *test::readBytes(QStringLiteral(IXO_TEST_DATA "/workflows/folder/null-optionals.json")),
         [](WithFifosAndLinks& t, const QString&) {
             return !FileWorkflowStore(t.support.path()).workflows().isEmpty();
         },
         FileWorkflowStore::maxFileBytes + 1},
    };
    for (const SupportFile& file : files) {
        SCOPED_TRACE(file.name);
        const QString path = at(QLatin1String(file.name));
        // The program's own file reads: the cases below fail for what sits at the name, nothing
        // else.
        ASSERT_TRUE(test::writeBytes(path, file.content));
        ASSERT_TRUE(file.read(*this, path)) << "the regular file itself is not read";

        // A FIFO with no writer: the reader goes on at once, having read nothing.
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        EXPECT_FALSE(file.read(*this, path)) << "a FIFO";

        // A link to the same content elsewhere: not read, and the file there stays as it was.
        ASSERT_TRUE(QFile::remove(path));
        const QString outside = elsewhere.filePath(QFileInfo(path).fileName());
        ASSERT_TRUE(test::writeBytes(outside, file.content));
        ASSERT_TRUE(
            QFile::setPermissions(outside, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadGroup | QFileDevice::ReadOther));
        ASSERT_TRUE(QFile::link(outside, path));
        EXPECT_FALSE(file.read(*this, path)) << "a link";
        EXPECT_EQ(test::readBytes(outside), file.content);
        EXPECT_EQ(test::modeOf(outside), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ReadGroup | QFileDevice::ReadOther);
        ASSERT_TRUE(QFile::remove(path));

        if (file.tooLarge > 0) {
            QByteArray large = file.content;
            large.append(QByteArray(file.tooLarge - large.size(), ' '));
            ASSERT_TRUE(test::writeBytes(path, large));
            EXPECT_FALSE(file.read(*this, path)) << "a file past the bound";
            ASSERT_TRUE(QFile::remove(path));
        }
    }
}

// The real program with a FIFO nobody writes in place of each file it reads at launch: it comes
// up, and it ends on SIGTERM as a normal run does (a launch stuck opening one of them never
// served the signal).
TEST(SupportFolderOnXvfb, FifosInPlaceOfItsFilesNeitherHoldTheLaunchNorItsEnd) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QDir folder(home.filePath(u"Ixo"_s));
    for (const char* sub : {"Automations", "Routines", "Workflows", "Reports"})
        ASSERT_TRUE(folder.mkpath(QLatin1String(sub)));
    const QStringList fifos = {u"memory.json"_s,
                               u"places.json"_s,
                               u"running.json"_s,
                               u"stderr.log"_s,
                               u"Automations/automations.json"_s,
                               u"Routines/suggestions.json"_s,
                               u"Workflows/weekly.json"_s,
                               u"Reports/error-1.json"_s};
    for (const QString& name : fifos)
        ASSERT_EQ(::mkfifo(QFile::encodeName(folder.filePath(name)).constData(), 0600), 0)
            << name.toStdString();

    const auto log = [&] {
        return test::readBytes(folder.filePath(u"ixo.log"_s)).value_or(QByteArray());
    };
    QProcess ixo;
    ixo.setProcessEnvironment(test::childEnvironment(home.path()));
    ixo.start(QStringLiteral(IXO_BINARY), {});
    ASSERT_TRUE(ixo.waitForStarted(30000));
    ASSERT_TRUE(test::waitUntil(
        [&] { return ixo.state() == QProcess::NotRunning || log().contains("launched from"); },
        60000))
        << "the launch is held";
    ASSERT_EQ(ixo.state(), QProcess::Running) << ixo.readAllStandardError().toStdString();

    ixo.terminate();
    const bool ended = ixo.waitForFinished(30000);
    if (!ended) ixo.kill();
    ASSERT_TRUE(ended) << "SIGTERM was not served";
    EXPECT_EQ(ixo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(ixo.exitCode(), 0);

    // Standard error went into a file of its own; the FIFO was kept aside, not written into.
    const QFileInfo err(folder.filePath(u"stderr.log"_s));
    EXPECT_TRUE(err.isFile() && !err.isSymLink());
    EXPECT_TRUE(test::readBytes(err.filePath())
                    .value_or(QByteArray())
                    .startsWith(Reporter::runHeader.toUtf8()));
    EXPECT_EQ(folder.entryList({u"stderr.log.damaged-*"_s}, QDir::System).size(), 1);
}

// Standard error is sent into "stderr.log" at launch. Something else at that name is kept aside
// and the file started afresh: a FIFO would hold the open for good, and a link would send this
// run's output into a file elsewhere.
TEST_F(WithFifosAndLinks, StandardErrorGoesIntoAFileOfItsOwnWhateverHadTheName) {
    const QString outside = elsewhere.filePath(u"theirs.log"_s);
    const struct {
        const char* what;
        std::function<void(const QString&)> place;
    } cases[] = {
        {"a FIFO nobody reads",
         [](const QString& at) {
             ASSERT_EQ(::mkfifo(QFile::encodeName(at).constData(), 0600), 0);
         }},
        {"a link to a file elsewhere",
         [&](const QString& at) {
             ASSERT_TRUE(test::writeBytes(outside, "theirs\n"));
             ASSERT_TRUE(QFile::link(outside, at));
         }},
        {"a folder", [](const QString& at) { ASSERT_TRUE(QDir().mkdir(at)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString file = dir.filePath(u"stderr.log"_s);
        c.place(file);
        // In a child process: the capture takes the process's own standard error.
        EXPECT_EXIT(
            {
                Reporter::setStderrPath(file);
                Reporter::captureStandardError();
                std::fputs("this run's words\n", stderr);
                _exit(0);
            },
            ::testing::ExitedWithCode(0), "");
        const QFileInfo info(file);
        EXPECT_TRUE(info.isFile() && !info.isSymLink());
        const QByteArray content = test::readBytes(file).value_or(QByteArray());
        EXPECT_TRUE(content.startsWith(Reporter::runHeader.toUtf8())) << content.toStdString();
        EXPECT_TRUE(content.endsWith("this run's words\n")) << content.toStdString();
        EXPECT_EQ(QDir(dir.path())
                      .entryList({u"stderr.log.damaged-*"_s},
                                 QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                      .size(),
                  1);
    }
    EXPECT_EQ(test::readBytes(outside), QByteArray("theirs\n"));
}

// The real `ixo` binary with something other than its own regular file in place of the files it
// keeps in the user's configuration folder: the settings file (~/.config/Ixo/Ixo.conf) and the
// autostart entry (~/.config/autostart/ixo.desktop). A FIFO nobody writes, a link to a file
// elsewhere, a file of 300 MB: the launch comes up to its window, the thing is kept aside, the
// file a link pointed to stays as it was, and SIGTERM ends the run. Runs only inside
// tests/support/with-secret-service and with-xvfb (CTest: UserFilesOnXvfb).
#include "support/ChildEnvironment.h"
#include "support/ChildRun.h"
#include "support/EventLoop.h"
#include "support/FileContents.h"
#include "support/Sandboxes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

using namespace ixo;

namespace {

// What the run's resident memory is, in KiB, from /proc; 0 when it cannot be read.
qint64 residentKiB(qint64 pid) {
    for (const QString& line :
         test::fileText(QStringLiteral("/proc/%1/status").arg(pid)).split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("VmRSS:")))
            return line.section(QLatin1Char(' '), 1, -1, QString::SectionSkipEmpty)
                .section(QLatin1Char(' '), 0, 0)
                .toLongLong();
    return 0;
}

QStringList keptAside(const QString& folder, const QString& name) {
    return QDir(folder).entryList({name + QStringLiteral(".damaged-*")},
                                  QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
}

class UserFilesOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* missing = test::launchSandboxMissing()) GTEST_SKIP() << missing;
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(test::makeFolders(folder.path(),
                                      {"data", "config/Ixo", "config/autostart", "elsewhere"}));
    }
    void TearDown() override { test::killLeftOver({&ixo}); }

    QString at(const QString& relative) const { return folder.filePath(relative); }
    QString logPath() const { return at(QStringLiteral("data/Ixo/ixo.log")); }
    std::string diagnostics() {
        return ("log:\n" + test::fileText(logPath()) + "\nstderr:\n" +
                QString::fromLocal8Bit(ixo.readAllStandardError()))
            .toStdString();
    }

    // Launches the binary and waits until its first window opens (with the settings of a new
    // user, the welcome tour's); false when the launch is held or ends.
    bool launchToTheWindow() {
        auto env =
            test::childEnvironment(test::childFoldersIn(folder.path(), QStringLiteral("xcb")));
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        ixo.setProcessEnvironment(env);
        ixo.start(QStringLiteral(IXO_BINARY), {});
        if (!ixo.waitForStarted(30000)) return false;
        return test::waitUntil(
                   [&] {
                       return ixo.state() != QProcess::Running ||
                              test::fileText(logPath()).contains(
                                  QStringLiteral("Welcome tour shown"));
                   },
                   90000) &&
               ixo.state() == QProcess::Running;
    }

    // Ends the run with SIGTERM, as the session does; false when it did not end in time.
    bool terminated() {
        ixo.terminate();
        const bool ended =
            test::waitUntil([&] { return ixo.state() == QProcess::NotRunning; }, 30000);
        return ended && ixo.exitStatus() == QProcess::NormalExit && ixo.exitCode() == 0;
    }

    QTemporaryDir folder;
    QProcess ixo;
};

} // namespace

// The settings file as a FIFO, a link to a file elsewhere, or a file of 300 MB: Qt would wait
// on the first for good, write the settings into the second's target, and read the third whole
// (seconds, and a gigabyte of memory). Each is kept aside and the settings start afresh.
TEST_F(UserFilesOnXvfb, WhatStandsInPlaceOfTheSettingsFileNeitherHoldsNorMisleadsTheLaunch) {
    const QString conf = at(QStringLiteral("config/Ixo/Ixo.conf"));
    const QString theirs = at(QStringLiteral("elsewhere/theirs.conf"));
    const QByteArray theirContent = "[General]\nuserName=Someone else\n";
    const struct {
        const char* what;
        std::function<void()> place;
    } cases[] = {
        {"a FIFO nobody writes",
         [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(conf).constData(), 0600), 0); }},
        {"a link to a file elsewhere",
         [&] {
             QFile file(theirs);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             ASSERT_EQ(file.write(theirContent), theirContent.size());
             file.close();
             ASSERT_TRUE(QFile::link(theirs, conf));
         }},
        {"a file of 300 MB",
         [&] {
             QFile file(conf);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             ASSERT_GT(file.write("[General]\nuserName=Huge\n"), 0);
             // Sparse: as long as it says, without the disk.
             ASSERT_TRUE(file.resize(300LL * 1024 * 1024));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(conf);
        QFile::remove(logPath());
        for (const QString& name :
             keptAside(at(QStringLiteral("config/Ixo")), QStringLiteral("Ixo.conf")))
            QFile::remove(at(QStringLiteral("config/Ixo/") + name));
        c.place();

        ASSERT_TRUE(launchToTheWindow()) << "the launch is held\n" << diagnostics();
        const qint64 resident = residentKiB(ixo.processId());
        EXPECT_GT(resident, 0);
        EXPECT_LT(resident, 600 * 1024) << "the file was read whole";
        QElapsedTimer quitting;
        quitting.start();
        ASSERT_TRUE(terminated()) << "SIGTERM was not served\n" << diagnostics();
        EXPECT_LT(quitting.elapsed(), 10000);

        EXPECT_EQ(keptAside(at(QStringLiteral("config/Ixo")), QStringLiteral("Ixo.conf")).size(),
                  1);
        const QFileInfo now(conf);
        EXPECT_TRUE(now.isFile() && !now.isSymLink()) << "our own settings file in its place";
        EXPECT_TRUE(test::fileText(logPath()).contains(QStringLiteral("The settings file ") + conf +
                                                       QStringLiteral(" could not be used")))
            << diagnostics();
        if (QFileInfo::exists(theirs)) {
            EXPECT_EQ(test::fileBytes(theirs), theirContent) << "written through the link";
        }
        if (HasFailure()) return;
    }
}

// The autostart entry as a FIFO, with launch at login on (the default): the disk worker that
// checks it at start-up never waits on it, so the settings keep being written and the quit,
// which waits for that worker, ends the run. The FIFO is kept aside for our entry.
TEST_F(UserFilesOnXvfb, AFifoAsTheAutostartEntryHoldsNeitherTheDiskWorkerNorTheQuit) {
    const QString entry = at(QStringLiteral("config/autostart/ixo.desktop"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(entry).constData(), 0600), 0);

    ASSERT_TRUE(launchToTheWindow()) << diagnostics();
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo(entry).isFile(); }, 30000))
        << "our entry was never written\n"
        << diagnostics();
    QElapsedTimer quitting;
    quitting.start();
    ASSERT_TRUE(terminated()) << "SIGTERM was not served\n" << diagnostics();
    EXPECT_LT(quitting.elapsed(), 10000);

    EXPECT_TRUE(test::fileText(entry).contains(QStringLiteral("Exec=")));
    EXPECT_EQ(
        keptAside(at(QStringLiteral("config/autostart")), QStringLiteral("ixo.desktop")).size(), 1);
}

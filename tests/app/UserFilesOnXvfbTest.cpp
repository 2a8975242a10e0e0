// The real `ixo` binary with something other than its own regular file in place of the files it
// keeps in the user's configuration folder: the settings file (~/.config/Ixo/Ixo.conf) and the
// autostart entry (~/.config/autostart/ixo.desktop). A FIFO nobody writes, a link to a file
// elsewhere, a file of 300 MB: the launch comes up to its window, the thing is kept aside, the
// file a link pointed to stays as it was, and SIGTERM ends the run. Runs only inside
// tests/support/with-secret-service and with-xvfb (CTest: UserFilesOnXvfb).
#include "base/FileIO.h"
#include "base/Log.h"
#include "support/ChildEnvironment.h"
#include "support/ChildRun.h"
#include "support/EventLoop.h"
#include "support/FakeNotificationServer.h"
#include "support/FileContents.h"
#include "support/OtherUser.h"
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
        ASSERT_TRUE(notifications.start());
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
    // user, the welcome tour's; with a finished tour and no account, the main window); false
    // when the launch is held or ends.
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
                                  QStringLiteral("Welcome tour shown")) ||
                              test::fileText(logPath()).contains(
                                  QStringLiteral("the main window opens"));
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
    // The desktop's notifications, on the launcher's private bus.
    test::FakeNotificationServer notifications;
};

} // namespace

// The settings file as a FIFO, a link to a FIFO elsewhere, or a file of 300 MB: Qt would wait
// on the first two for good, and read the third whole (seconds, and a gigabyte of memory). Each
// is kept aside, the settings start afresh, and a notification names the kept copy.
TEST_F(UserFilesOnXvfb, WhatStandsInPlaceOfTheSettingsFileNeitherHoldsNorMisleadsTheLaunch) {
    const QString conf = at(QStringLiteral("config/Ixo/Ixo.conf"));
    const QString theirs = at(QStringLiteral("elsewhere/theirs.conf"));
    const struct {
        const char* what;
        std::function<void()> place;
    } cases[] = {
        {"a FIFO nobody writes",
         [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(conf).constData(), 0600), 0); }},
        {"a link to a FIFO elsewhere",
         [&] {
             QFile::remove(theirs);
             ASSERT_EQ(::mkfifo(QFile::encodeName(theirs).constData(), 0600), 0);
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

        const QStringList aside =
            keptAside(at(QStringLiteral("config/Ixo")), QStringLiteral("Ixo.conf"));
        ASSERT_EQ(aside.size(), 1);
        const QString copy = at(QStringLiteral("config/Ixo/") + aside.first());
        EXPECT_TRUE(test::waitUntil([&] {
            for (const auto& call : notifications.calls())
                if (call.body.contains(copy)) return true;
            return false;
        })) << "no notification names "
            << copy.toStdString();
        const QFileInfo now(conf);
        EXPECT_TRUE(now.isFile() && !now.isSymLink()) << "our own settings file in its place";
        EXPECT_TRUE(test::fileText(logPath()).contains(QStringLiteral("The settings file ") +
                                                       Log::userWords(conf) +
                                                       QStringLiteral(" could not be used")))
            << diagnostics();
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

// Settings kept in a folder of the user's own and linked into place, with the tour finished and
// launch at login off: the launch reads them through the link (no tour again), writes no
// autostart entry, and what it saves lands in the user's file, the link left as it was.
TEST_F(UserFilesOnXvfb, ASettingsFileLinkedFromTheUsersOwnFolderIsReadAndKept) {
    ASSERT_TRUE(test::makeFolders(folder.path(), {"dotfiles"}));
    const QString conf = at(QStringLiteral("config/Ixo/Ixo.conf"));
    const QString mine = at(QStringLiteral("dotfiles/Ixo.conf"));
    const QString entry = at(QStringLiteral("config/autostart/ixo.desktop"));
    {
        QFile file(mine);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray settings = "[General]\nonboarded=true\nlaunchAtLogin=false\n";
        ASSERT_EQ(file.write(settings), settings.size());
    }
    ASSERT_TRUE(QFile::link(mine, conf));

    ASSERT_TRUE(launchToTheWindow()) << diagnostics();
    ASSERT_TRUE(terminated()) << "SIGTERM was not served\n" << diagnostics();

    const QString log = test::fileText(logPath());
    EXPECT_FALSE(log.contains(QStringLiteral("Welcome tour shown"))) << diagnostics();
    EXPECT_TRUE(log.contains(QStringLiteral("the main window opens"))) << diagnostics();
    EXPECT_FALSE(QFileInfo(entry).exists() || QFileInfo(entry).isSymLink())
        << "launch at login switched on";
    EXPECT_TRUE(QFileInfo(conf).isSymLink());
    EXPECT_EQ(QFileInfo(conf).symLinkTarget(), mine);
    EXPECT_TRUE(keptAside(at(QStringLiteral("config/Ixo")), QStringLiteral("Ixo.conf")).isEmpty());
    const QString saved = test::fileText(mine);
    EXPECT_TRUE(saved.contains(QStringLiteral("onboarded=true"))) << saved.toStdString();
    EXPECT_TRUE(saved.contains(QStringLiteral("launchAtLogin=false"))) << saved.toStdString();
    // The launch saves a key of its own (the former version's settings looked for): through the
    // link.
    EXPECT_TRUE(saved.contains(QStringLiteral("migratedSettingsFromOrvel=true")))
        << saved.toStdString();
    for (const auto& call : notifications.calls())
        EXPECT_FALSE(call.summary.contains(QStringLiteral("default settings")));
}

// Started as root with an ordinary user's folders (what `sudo -E ixo` passes on), in which that
// user planted links to root's own files: the launch refuses before it writes anything, with a
// sentence that says why, and neither the user's folders nor the files their links lead to
// change.
TEST_F(UserFilesOnXvfb, StartedAsRootWithAnotherUsersFoldersItRefusesAndChangesNothing) {
    const test::OtherUser other = test::otherUser();
    if (!other) GTEST_SKIP() << other.skip.toStdString();
    const QString conf = at(QStringLiteral("config/Ixo/Ixo.conf"));
    const QString entry = at(QStringLiteral("config/autostart/ixo.desktop"));
    const QString rootsConf = at(QStringLiteral("elsewhere/root.conf"));
    const QString rootsEntry = at(QStringLiteral("elsewhere/root.desktop"));
    const QByteArray confText = "[General]\nroot=1\n";
    const QByteArray entryText = "[Desktop Entry]\nName=Root's own\n";
    ASSERT_TRUE(FileIO::writeAtomically(rootsConf, confText, FileIO::PrivateFile));
    ASSERT_TRUE(FileIO::writeAtomically(rootsEntry, entryText, FileIO::PrivateFile));
    ASSERT_TRUE(QFile::link(rootsConf, conf));
    ASSERT_TRUE(QFile::link(rootsEntry, entry));
    for (const char* theirs : {"config", "config/Ixo", "config/autostart", "config/Ixo/Ixo.conf",
                               "config/autostart/ixo.desktop", "data"})
        ASSERT_TRUE(other.owns(at(QLatin1String(theirs)))) << theirs;

    auto env = test::childEnvironment(test::childFoldersIn(folder.path(), QStringLiteral("xcb")));
    ixo.setProcessEnvironment(env);
    ixo.start(QStringLiteral(IXO_BINARY), {});
    ASSERT_TRUE(ixo.waitForStarted(30000));
    ASSERT_TRUE(test::waitUntil([&] { return ixo.state() == QProcess::NotRunning; }, 30000))
        << "it started with another user's folders\n"
        << diagnostics();
    EXPECT_EQ(ixo.exitCode(), 1);
    const QString said = QString::fromLocal8Bit(ixo.readAllStandardError());
    EXPECT_TRUE(said.contains(QStringLiteral("belongs to the user ") + other.name))
        << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("without sudo"))) << said.toStdString();

    EXPECT_EQ(test::fileBytes(rootsConf), confText);
    EXPECT_EQ(test::fileBytes(rootsEntry), entryText);
    EXPECT_TRUE(QFileInfo(conf).isSymLink());
    EXPECT_TRUE(QFileInfo(entry).isSymLink());
    EXPECT_TRUE(QDir(at(QStringLiteral("data")))
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty())
        << "something was made in the user's data folder";
}

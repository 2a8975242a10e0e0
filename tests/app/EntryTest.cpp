// The real `ixo` binary: the chime renderer, the crash trigger, and a
// normal run that logs its launch into a private support folder.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "support/ChildEnvironment.h"

#include <gtest/gtest.h>

TEST(EntryTest, RenderChimesWritesTheTenFilesAndFailsOnAFolderItCannotWrite) {
    QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("chimes"));
    QProcess ixo;
    // As from a terminal without a display: a tool mode must not need one.
    auto headless = ixo::test::childEnvironment(home.path());
    headless.remove(QStringLiteral("QT_QPA_PLATFORM"));
    headless.remove(QStringLiteral("DISPLAY"));
    headless.remove(QStringLiteral("WAYLAND_DISPLAY"));
    ixo.setProcessEnvironment(headless);
    ixo.start(QStringLiteral(IXO_BINARY), {QStringLiteral("--render-chimes"), folder});
    ASSERT_TRUE(ixo.waitForFinished(60000));
    EXPECT_EQ(ixo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(ixo.exitCode(), 0) << ixo.readAllStandardError().toStdString();
    const QStringList lines =
        QString::fromUtf8(ixo.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 10);
    EXPECT_EQ(lines[0], QStringLiteral("PASS  Dewdrop    1.10 s  peak 0.42  rms 0.085"));
    for (const QString& line : lines)
        EXPECT_TRUE(line.startsWith(QStringLiteral("PASS  "))) << line.toStdString();
    EXPECT_EQ(QFile(folder + QStringLiteral("/01-dewdrop.wav")).size(), 44 + 2 * 48510);
    EXPECT_EQ(QFile(folder + QStringLiteral("/10-tap.wav")).size(), 44 + 2 * 30120);

    // A plain file stands where the folder should be.
    QProcess blocked;
    blocked.setProcessEnvironment(ixo::test::childEnvironment(home.path()));
    blocked.start(QStringLiteral(IXO_BINARY),
                  {QStringLiteral("--render-chimes"), folder + QStringLiteral("/01-dewdrop.wav")});
    ASSERT_TRUE(blocked.waitForFinished(60000));
    EXPECT_EQ(blocked.exitCode(), 1);
    EXPECT_TRUE(blocked.readAllStandardError().contains("cannot write chimes into"));
}

TEST(EntryTest, TheAssistantWithoutADisplaySaysSoInsteadOfCrashing) {
    QTemporaryDir home;
    auto headless = ixo::test::childEnvironment(home.path());
    headless.remove(QStringLiteral("QT_QPA_PLATFORM"));
    headless.remove(QStringLiteral("DISPLAY"));
    headless.remove(QStringLiteral("WAYLAND_DISPLAY"));
    QProcess ixo;
    ixo.setProcessEnvironment(headless);
    ixo.start(QStringLiteral(IXO_BINARY), {});
    ASSERT_TRUE(ixo.waitForFinished(30000));
    EXPECT_EQ(ixo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(ixo.exitCode(), 1);
    EXPECT_EQ(ixo.readAllStandardError(),
              QByteArray("ixo: no display to run on (DISPLAY is not set)\n"));
}

TEST(EntryTest, CrashTriggerDiesWithItsMessageInTheGivenFile) {
    QTemporaryDir home;
    const QString errFile = home.filePath(QStringLiteral("stderr.txt"));
    QProcess ixo;
    ixo.setProcessEnvironment(ixo::test::childEnvironment(home.path()));
    ixo.start(QStringLiteral(IXO_BINARY), {QStringLiteral("--crash-now"), errFile});
    ASSERT_TRUE(ixo.waitForFinished(30000));
    EXPECT_EQ(ixo.exitStatus(), QProcess::CrashExit);
    QFile file(errFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("Ixo crash test"));
}

TEST(EntryTest, NormalRunLogsItsLaunchAndQuitsOnSigterm) {
    QTemporaryDir home;
    QProcess ixo;
    ixo.setProcessEnvironment(ixo::test::childEnvironment(home.path()));
    ixo.start(QStringLiteral(IXO_BINARY), {});
    ASSERT_TRUE(ixo.waitForStarted(30000));
    const QString logPath = home.filePath(QStringLiteral("Ixo/ixo.log"));
    // Waits for the child's own progress (its first log line), not for a time-out.
    QByteArray log;
    for (int i = 0; i < 300 && !log.contains("launched from"); ++i) {
        ixo.waitForFinished(100);
        if (ixo.state() == QProcess::NotRunning) break;
        QFile file(logPath);
        if (file.open(QIODevice::ReadOnly)) log = file.readAll();
    }
    ixo.terminate();
    ASSERT_TRUE(ixo.waitForFinished(30000));
    EXPECT_EQ(ixo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(ixo.exitCode(), 0);
    // A line of its own, not necessarily the first: the renderer's choice may be logged before.
    static const QRegularExpression launch(
        QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} Ixo \\d+\\.\\d+\\.\\d+ launched from "
                       "/.*ixo · .*\\n"),
        QRegularExpression::MultilineOption);
    EXPECT_TRUE(launch.match(QString::fromUtf8(log)).hasMatch()) << log.toStdString();
    EXPECT_EQ(QFile::permissions(home.filePath(QStringLiteral("Ixo"))) &
                  0x7077, // owner, group, other
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

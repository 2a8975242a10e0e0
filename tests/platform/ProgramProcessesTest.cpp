// Finding another program's processes by executable and asking them to quit: the desktop's
// settings program, quit by the tour snapshots only when they started it.
#include "platform/ProgramProcesses.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace ixo;

TEST(ProgramProcesses, AnExecutableIsTheProgramByItsFileNameOnly) {
    const struct {
        const char* executable;
        const char* program;
        bool is;
    } cases[] = {
        {"/usr/bin/gnome-control-center", "gnome-control-center", true},
        {"/usr/bin/gnome-control-center (deleted)", "gnome-control-center", true},
        {"/usr/bin/gnome-control-center-search", "gnome-control-center", false},
        {"/opt/x/gnome-control-center", "x/gnome-control-center", false},
        {"/usr/bin/pavucontrol", "", false},
        {"", "pavucontrol", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProgramProcesses::isProgram(QString::fromUtf8(c.executable),
                                              QString::fromUtf8(c.program)),
                  c.is)
            << c.executable << " / " << c.program;
}

TEST(ProgramProcesses, FindsARunningCopyAndEndsIt) {
    QProcess copy;
    copy.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(copy.waitForStarted(5000));
    const QList<qint64> found = ProgramProcesses::running(QStringLiteral("sleep"));
    EXPECT_TRUE(found.contains(copy.processId()));
    EXPECT_TRUE(ProgramProcesses::running(QStringLiteral("/bin/sleep")).isEmpty());

    ProgramProcesses::terminate({0, -1, copy.processId()});
    ASSERT_TRUE(copy.waitForFinished(10000));
    EXPECT_EQ(copy.exitStatus(), QProcess::CrashExit);
    EXPECT_FALSE(ProgramProcesses::running(QStringLiteral("sleep")).contains(copy.processId()));
}

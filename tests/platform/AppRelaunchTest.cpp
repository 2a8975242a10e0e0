// The relaunch watcher starts the program only once the process it waits for has gone, with
// every argument exactly as given, shell characters included.
#include "platform/AppRelaunch.h"

#include "support/EventLoop.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ixo;

TEST(AppRelaunchTest, TheProgramStartsAfterTheProcessEndsWithItsArgumentsVerbatim) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    QProcess old;
    old.start(QStringLiteral("/bin/sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(old.waitForStarted());
    const qint64 pid = old.processId();

    // The recording program notes whether the old process was still running, then each
    // argument on a line of its own. One that has ended but that this test has not collected
    // yet is a zombie, which `kill -0` would still find: it has gone all the same.
    const QString record = temp.filePath(QStringLiteral("record"));
    const QString program = temp.filePath(QStringLiteral("prog"));
    {
        QFile file(program);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n"
                   "state=$(sed -n 's/^.*) \\(.\\).*$/\\1/p' /proc/" +
                   QByteArray::number(pid) +
                   "/stat 2>/dev/null)\n"
                   "if [ -n \"$state\" ] && [ \"$state\" != Z ]; then echo alive; "
                   "else echo gone; fi > \"" +
                   QFile::encodeName(record) +
                   ".part\"\n"
                   "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"" +
                   QFile::encodeName(record) +
                   ".part\"\n"
                   "mv \"" +
                   QFile::encodeName(record) + ".part\" \"" + QFile::encodeName(record) + "\"\n");
        file.close();
        file.setPermissions(QFile::Permissions(0x7755));
    }
    const QStringList arguments{QStringLiteral("--onboarding"), QStringLiteral("a b; rm -rf /"),
                                QStringLiteral("$(id)"), QStringLiteral("")};
    ASSERT_EQ(AppRelaunch::after(pid, program, arguments), std::nullopt);
    EXPECT_FALSE(QFile::exists(record));

    old.kill();
    ASSERT_TRUE(old.waitForFinished());
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(record); }, 20000));
    QFile file(record);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()),
              QStringLiteral("gone\n--onboarding\na b; rm -rf /\n$(id)\n\n"));

    EXPECT_NE(AppRelaunch::after(0, program, {}), std::nullopt);
    EXPECT_NE(AppRelaunch::after(pid, QString(), {}), std::nullopt);
}

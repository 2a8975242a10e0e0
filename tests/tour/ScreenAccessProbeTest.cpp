// The fresh-process check of screen capture, with real child programs on virtual time.
#include "tour/ScreenAccessProbe.h"

#include "support/EventLoop.h"
#include "support/VirtualClock.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ixo {
namespace {

class ScreenAccessProbeTest : public ::testing::Test {
protected:
    // A child that notes each start with its arguments, then runs `then` (shell text).
    QString child(const QString& then) {
        const QString path = folder.filePath(QStringLiteral("child"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\n%2\n")
                       .arg(startsFile(), then)
                       .toUtf8());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    QString startsFile() const { return folder.filePath(QStringLiteral("starts")); }
    QStringList starts() const {
        QFile file(startsFile());
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Waits (in real time, for the child) until the probe is idle again.
    static bool settle(const ScreenAccessProbe& probe) {
        return test::waitUntil([&] { return !probe.running(); });
    }

    test::VirtualClock clock;
    QTemporaryDir folder;
};

TEST_F(ScreenAccessProbeTest, TheChildsExitStatusDecidesAndAYesSticks) {
    struct Case {
        const char* name;
        QString then;
        bool granted;
    };
    const Case cases[] = {
        {"allowed", QStringLiteral("exit 0"), true},
        {"not allowed", QStringLiteral("exit 1"), false},
        {"killed", QStringLiteral("kill -9 $$"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(startsFile());
        ScreenAccessProbe probe(child(c.then));
        probe.check();
        EXPECT_TRUE(probe.running());
        ASSERT_TRUE(settle(probe));
        EXPECT_EQ(probe.granted(), c.granted);
        EXPECT_EQ(starts(), QStringList{QStringLiteral("--screen-access-probe")});
        // Later checks: a second child only when the first said no, and only after the gap.
        clock.advance(seconds(1.3));
        probe.check();
        ASSERT_TRUE(settle(probe));
        EXPECT_EQ(starts().size(), c.granted ? 1 : 2);
        EXPECT_EQ(probe.granted(), c.granted);
    }
}

TEST_F(ScreenAccessProbeTest, TwoTicksWithinTheGapStartOneChild) {
    ScreenAccessProbe probe(child(QStringLiteral("exit 1")));
    probe.check();
    probe.check(); // while the first runs
    ASSERT_TRUE(settle(probe));
    clock.advance(seconds(0.5));
    probe.check(); // idle, but only 0.5 s after the start
    EXPECT_FALSE(probe.running());
    clock.advance(seconds(0.7));
    probe.check(); // exactly 1.2 s: not strictly more
    EXPECT_FALSE(probe.running());
    EXPECT_EQ(starts().size(), 1);
    clock.advance(seconds(0.01));
    probe.check();
    EXPECT_TRUE(probe.running());
    ASSERT_TRUE(settle(probe));
    EXPECT_EQ(starts().size(), 2);
}

TEST_F(ScreenAccessProbeTest, AChildThatHangsFiveSecondsCountsAsNotAllowed) {
    // It would say yes, too late.
    ScreenAccessProbe probe(child(QStringLiteral("sleep 30; exit 0")));
    int answers = 0;
    QObject::connect(&probe, &ScreenAccessProbe::checked, [&] { ++answers; });
    probe.check();
    ASSERT_TRUE(test::waitUntil([&] { return !starts().isEmpty(); }));
    clock.advance(seconds(4.9));
    EXPECT_TRUE(probe.running());
    clock.advance(seconds(0.1));
    ASSERT_TRUE(settle(probe));
    EXPECT_FALSE(probe.granted());
    EXPECT_EQ(answers, 1);
}

TEST_F(ScreenAccessProbeTest, AProgramThatCannotStartIsNotAllowedAndTriedAgainLater) {
    ScreenAccessProbe probe(folder.filePath(QStringLiteral("missing")));
    probe.check();
    ASSERT_TRUE(settle(probe));
    EXPECT_FALSE(probe.granted());
    clock.advance(seconds(1.3));
    probe.check();
    EXPECT_TRUE(probe.running());
    ASSERT_TRUE(settle(probe));
}

} // namespace
} // namespace ixo

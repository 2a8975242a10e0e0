// The welcome-tour self-test over the production tour: every check passes with a line of its
// own; a fault in the system the tour talks to shows up as FAIL lines and the counted summary
// without stopping the run; either way the suite's file is gone and nothing else is written.
#include "selftest/OnboardingSelfTest.h"

#include <QFile>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ixo;

namespace {

struct TourOutcome {
    bool passed = false;
    QStringList lines;
    QString joined() const { return lines.join(QLatin1Char('\n')); }
};

class OnboardingSelfTestRun : public ::testing::Test {
protected:
    TourOutcome run(std::function<void(Onboarding::Environment&)> alter = {}) {
        TourOutcome outcome;
        OnboardingSelfTest::Options options;
        options.print = [&](const QString& line) { outcome.lines << line; };
        options.suite = std::make_shared<QSettings>(suiteFile, QSettings::IniFormat);
        options.alter = std::move(alter);
        outcome.passed = OnboardingSelfTest::run(options);
        return outcome;
    }

    QTemporaryDir folder;
    const QString suiteFile = folder.filePath(QStringLiteral("app.ixo.onboarding-selftest.conf"));
};

} // namespace

TEST_F(OnboardingSelfTestRun, EveryRuleOfTheTourPasses) {
    // Left over from a run that was killed half-way: the tour must not resume from it.
    {
        QSettings stale(suiteFile, QSettings::IniFormat);
        stale.setValue(QLatin1String(Onboarding::stepKey), QStringLiteral("tryIt"));
        stale.setValue(QLatin1String(Onboarding::relaunchedKey), true);
    }
    const TourOutcome outcome = run();
    EXPECT_TRUE(outcome.passed) << outcome.joined().toStdString();
    ASSERT_EQ(outcome.lines.size(), 47) << outcome.joined().toStdString();
    for (qsizetype i = 0; i < 46; ++i)
        EXPECT_TRUE(outcome.lines[i].startsWith(QStringLiteral("PASS  ")))
            << outcome.lines[i].toStdString();
    EXPECT_EQ(outcome.lines[0], QStringLiteral("PASS  starts on the welcome page"));
    EXPECT_EQ(outcome.lines[18],
              QStringLiteral("PASS  switching on Screen Recording restarts Ixo"));
    EXPECT_EQ(outcome.lines[32],
              QStringLiteral("PASS  and wikipedia.org once the browser's there"));
    EXPECT_EQ(outcome.lines[45],
              QStringLiteral("PASS  replaying with everything set up skips to the "
                             "shortcut page"));
    EXPECT_EQ(outcome.lines.last(), QStringLiteral("All welcome tour checks passed"));
    EXPECT_FALSE(QFile::exists(suiteFile));
}

TEST_F(OnboardingSelfTestRun, AFaultyRestartFailsItsChecksAndTheRunGoesOn) {
    // A restart that never happens: the three checks that count restarts fail, the others
    // still run and pass, and the suite still goes.
    const TourOutcome outcome = run([](Onboarding::Environment& env) { env.relaunch = [] {}; });
    EXPECT_FALSE(outcome.passed);
    ASSERT_EQ(outcome.lines.size(), 47) << outcome.joined().toStdString();
    QStringList failed;
    for (const QString& line : outcome.lines)
        if (line.startsWith(QStringLiteral("FAIL  "))) failed << line;
    EXPECT_EQ(failed,
              (QStringList{QStringLiteral("FAIL  switching on Screen Recording restarts Ixo"),
                           QStringLiteral("FAIL  only once"),
                           QStringLiteral("FAIL  without restarting again")}));
    EXPECT_EQ(outcome.lines.last(), QStringLiteral("3 welcome tour check(s) failed"));
    EXPECT_FALSE(QFile::exists(suiteFile));
}

TEST(OnboardingSelfTest, SummaryLine) {
    const struct {
        int failures;
        const char* line;
    } cases[] = {
        {0, "All welcome tour checks passed"},
        {1, "1 welcome tour check(s) failed"},
        {46, "46 welcome tour check(s) failed"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OnboardingSelfTest::summary(c.failures), QString::fromUtf8(c.line));
}

// The automations self-test over the production rules: every check passes, whatever zone
// the test process has; a zone ICU does not have is one failing line, not 23 wrong ones; and
// the summary's wording.
#include "selftest/AutomationsSelfTest.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace ixo;

namespace {

QStringList runWith(const QString& zone, bool* passed) {
    QStringList lines;
    *passed = AutomationsSelfTest::run([&](const QString& line) { lines << line; }, zone);
    return lines;
}

} // namespace

TEST(AutomationsSelfTest, EveryRulePassesInTheFixtureCalendar) {
    bool passed = false;
    const QStringList lines = runWith(AutomationsSelfTest::fixtureZone, &passed);
    EXPECT_TRUE(passed) << lines.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(lines.size(), 24) << lines.join(QLatin1Char('\n')).toStdString();
    for (qsizetype i = 0; i < 23; ++i)
        EXPECT_TRUE(lines[i].startsWith(QStringLiteral("\u2713 "))) << lines[i].toStdString();
    EXPECT_EQ(lines[6], QStringLiteral("\u2713 and to the 28th in February"));
    EXPECT_EQ(lines[22], QStringLiteral("\u2713 a name comes from the first words"));
    EXPECT_EQ(lines.last(), QStringLiteral("All automation checks passed"));
}

TEST(AutomationsSelfTest, TheMachinesZoneChangesNothing) {
    const QByteArray saved = qgetenv("TZ");
    bool reference = false;
    const QStringList expected = runWith(AutomationsSelfTest::fixtureZone, &reference);
    for (const char* zone : {"UTC", "America/Los_Angeles", "Pacific/Kiritimati"}) {
        SCOPED_TRACE(zone);
        qputenv("TZ", zone);
        tzset();
        bool passed = false;
        EXPECT_EQ(runWith(AutomationsSelfTest::fixtureZone, &passed), expected);
        EXPECT_TRUE(passed);
    }
    if (saved.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", saved);
    tzset();
}

TEST(AutomationsSelfTest, AZoneIcuLacksIsOneFailingLine) {
    bool passed = true;
    const QStringList lines = runWith(QStringLiteral("Mars/Olympus_Mons"), &passed);
    EXPECT_FALSE(passed);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("\u2717 "))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("Mars/Olympus_Mons")));
}

TEST(AutomationsSelfTest, SummaryLine) {
    const struct {
        int failures;
        const char* line;
    } cases[] = {
        {0, "All automation checks passed"},
        {1, "1 automation check(s) failed"},
        {12, "12 automation check(s) failed"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AutomationsSelfTest::summary(c.failures), QString::fromUtf8(c.line));
}

// When something happened, against now, in words where the locale has them: the named day in
// two locales, the largest unit that is not zero, the future, and what has no words.
#include "format/DateTexts.h"

#include "support/Dates.h"
#include "support/VirtualClock.h"

#include <gtest/gtest.h>

namespace ixo {
namespace {

TEST(RelativeDateTest, NamedWordsInTheLargestUnitThatIsNotZero) {
    test::VirtualClock clock(test::utc("2026-03-02T14:00:00Z"));
    DateTexts us(QStringLiteral("America/New_York"), QStringLiteral("en_US"), clock);
    DateTexts de(QStringLiteral("America/New_York"), QStringLiteral("de_DE"), clock);
    const QDateTime now = clock.wallNow();
    const struct {
        QDateTime instant;
        const char* english;
        const char* german;
    } cases[] = {
        {now, "now", "jetzt"},
        {now.addSecs(-90), "1 minute ago", "vor 1 Minute"},
        {now.addSecs(-3 * 3600), "3 hours ago", "vor 3 Stunden"},
        {now.addDays(-1), "yesterday", "gestern"},
        {now.addDays(-3), "3 days ago", "vor 3 Tagen"},
        {now.addDays(-7), "last week", "letzte Woche"},
        {now.addDays(-40), "last month", "letzten Monat"},
        {now.addSecs(2 * 3600), "in 2 hours", "in 2 Stunden"},
        {now.addDays(1), "tomorrow", "morgen"},
        {QDateTime(), "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(us.relative(c.instant), QString::fromUtf8(c.english)) << c.english;
        EXPECT_EQ(de.relative(c.instant), QString::fromUtf8(c.german)) << c.english;
    }
}

} // namespace
} // namespace ixo

// The home page's up-next card over the real automation centre, on Monday 2 November 2026 at
// 10:00 in New York: when it shows, its title and the count of the others.
#include "pages/UpNextCardModel.h"

#include "pages/AutomationCentreFixture.h"

namespace ixo {
namespace {

using test::utc;

class UpNextCardModelTest : public test::AutomationCentreFixture {};

TEST_F(UpNextCardModelTest, ShowsTheSoonestAndCountsTheOthers) {
    Automation paused = automation(QStringLiteral("p1"), QStringLiteral("Paused"), 9, 0,
                                   utc("2026-11-02T16:00:00Z"));
    paused.enabled = false;
    Automation spent = automation(QStringLiteral("s1"), QStringLiteral("Spent"));
    spent.schedule =
        test::schedule(AutomationSchedule::Kind::Once, 9, 0, {}, 1, utc("2026-10-30T04:00:00Z"));
    const Automation today = automation(QStringLiteral("t1"), QStringLiteral("Standup notes"), 17,
                                        0, utc("2026-11-02T22:00:00Z"));
    const Automation tomorrow = automation(QStringLiteral("m1"), QStringLiteral("Backup"), 9, 0,
                                           utc("2026-11-03T14:00:00Z"));
    const Automation later =
        automation(QStringLiteral("l1"), QStringLiteral("Rent"), 9, 0, utc("2026-11-12T14:00:00Z"));
    struct Case {
        const char* what;
        QList<Automation> automations;
        const char* title;
        const char* subtitle;
    };
    const Case cases[] = {
        {"no automations", {}, nullptr, nullptr},
        {"only paused and finished ones", {paused, spent}, nullptr, nullptr},
        {"one, due today",
         {paused, today},
         "Up next: Standup notes",
         "Ixo does this by itself today at 5:00\u202FPM."},
        {"two: one more",
         {tomorrow, today},
         "Up next: Standup notes",
         "Ixo does this by itself today at 5:00\u202FPM. 1 more scheduled."},
        {"three: two more",
         {later, tomorrow, today, spent},
         "Up next: Standup notes",
         "Ixo does this by itself today at 5:00\u202FPM. 2 more scheduled."},
        {"ten days away",
         {later},
         "Up next: Rent",
         "Ixo does this by itself Thu, Nov 12 at 9:00\u202FAM."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make(c.automations);
        UpNextCardModel card(*centre, test::newYork, clock);
        EXPECT_EQ(card.shown(), c.title != nullptr);
        if (c.title) {
            EXPECT_EQ(card.title(), QString::fromUtf8(c.title));
            EXPECT_EQ(card.subtitle(), QString::fromUtf8(c.subtitle));
        }
        centre.reset();
        QFile::remove(filePath());
    }
}

TEST_F(UpNextCardModelTest, FollowsTheCentreAndGoesWithTheLastScheduledOne) {
    make({automation(QStringLiteral("t1"), QStringLiteral("Standup notes"), 17, 0,
                     utc("2026-11-02T22:00:00Z")),
          automation(QStringLiteral("m1"), QStringLiteral("Backup"), 9, 0,
                     utc("2026-11-03T14:00:00Z"))});
    UpNextCardModel card(*centre, test::newYork, clock);
    int changes = 0;
    QObject::connect(&card, &UpNextCardModel::changed, [&] { ++changes; });

    centre->setEnabled(QStringLiteral("t1"), false);
    EXPECT_GT(changes, 0);
    EXPECT_EQ(card.title(), QStringLiteral("Up next: Backup"));
    EXPECT_TRUE(card.subtitle().endsWith(QStringLiteral("tomorrow at 9:00\u202FAM.")));
    centre->remove(QStringLiteral("m1"));
    EXPECT_FALSE(card.shown());
}

} // namespace
} // namespace ixo

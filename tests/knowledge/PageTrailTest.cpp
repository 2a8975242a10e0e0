// The page trail of a task: how often it reads the front page (never overlapping, at most one
// read per 0.8 s), how sampled pages merge into visits, the 40-visit cap, and what sign-in,
// search and browser-internal pages do to the current page and the stuck flag.
#include "knowledge/PageTrail.h"
#include "knowledge/PlaceStore.h"

#include "base/AppPaths.h"
#include "base/Async.h"
#include "support/LogFile.h"
#include "support/LogFolder.h"
#include "support/VirtualClock.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace ixo;
using Page = BrowserPage::Page;

namespace {

// A front page the test controls: what the next reads answer, and whether they wait for the
// test to let them finish.
struct FakeFront {
    int reads = 0;
    std::optional<Page> page;
    // Why the browser in front shows no page, when it doesn't.
    QString unreadable;
    bool hold = false;
    bool fail = false;
    std::vector<Completion> held;
};

QCoro::Task<BrowserPage::Reading> answer(std::shared_ptr<FakeFront> fake, Completion gate) {
    co_await gate;
    if (fake->fail) throw std::runtime_error("the browser went away");
    const BrowserPage::Reading reading{fake->page, fake->unreadable};
    co_return reading;
}

PageTrail::Source sourceFor(std::shared_ptr<FakeFront> fake) {
    return [fake] {
        ++fake->reads;
        Completion gate;
        if (fake->hold)
            fake->held.push_back(gate);
        else
            gate.complete();
        return answer(fake, gate);
    };
}

class PageTrailTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.path());
        fake->page =
            Page{QStringLiteral("https://app.example.com/reports"), QStringLiteral("Reports")};
    }

    // Samples, then lets hand-overs and due work run.
    void sample() {
        trail.sample();
        clock.runDue();
    }
    void advance(double s) { clock.advance(seconds(s)); }
    QDateTime at(int s) const { return QDateTime(QDate(2026, 3, 2), QTime(9, 0)).addSecs(s); }

    test::LogFolder folder;
    test::VirtualClock clock;
    std::shared_ptr<FakeFront> fake = std::make_shared<FakeFront>();
    PageTrail trail{sourceFor(fake)};
};

} // namespace

// ---- sample() -------------------------------------------------------------------------------

TEST_F(PageTrailTest, ReadsStartAtLeastEightTenthsOfASecondApart) {
    sample();
    EXPECT_EQ(fake->reads, 1);
    EXPECT_FALSE(trail.reading);
    ASSERT_EQ(trail.visits.size(), 1u);
    EXPECT_EQ(trail.visits[0].last, clock.wallNow());

    advance(0.5);
    sample();
    EXPECT_EQ(fake->reads, 1) << "0.5 s after the first read";
    advance(0.29);
    sample();
    EXPECT_EQ(fake->reads, 1) << "0.79 s after the first read";
    advance(0.01);
    sample();
    EXPECT_EQ(fake->reads, 2) << "0.8 s after the first read";
    EXPECT_EQ(trail.visits[0].looks, 2);
    sample();
    EXPECT_EQ(fake->reads, 2);
}

TEST_F(PageTrailTest, NoReadStartsWhileOneIsUnderWayHoweverLate) {
    fake->hold = true;
    sample();
    ASSERT_EQ(fake->reads, 1);
    EXPECT_TRUE(trail.reading);

    advance(30);
    sample();
    sample();
    EXPECT_EQ(fake->reads, 1);
    EXPECT_TRUE(trail.visits.empty()) << "nothing is added before the read comes back";

    fake->held[0].complete();
    clock.runDue();
    EXPECT_FALSE(trail.reading);
    ASSERT_EQ(trail.visits.size(), 1u);
    // Stamped when the page came back.
    EXPECT_EQ(trail.visits[0].last, clock.wallNow());

    // The first read started 30 s ago: the next sample reads at once.
    sample();
    EXPECT_EQ(fake->reads, 2);
}

TEST_F(PageTrailTest, AReadWithNoPageOrAFailedReadAddsNothingAndReadsAgainLater) {
    fake->page.reset();
    sample();
    EXPECT_TRUE(trail.visits.empty());
    EXPECT_FALSE(trail.reading);

    advance(1);
    fake->fail = true;
    sample();
    EXPECT_EQ(fake->reads, 2);
    EXPECT_FALSE(trail.reading) << "a failed read must not block every later one";
    EXPECT_TRUE(trail.visits.empty());

    advance(1);
    fake->fail = false;
    fake->page = Page{QStringLiteral("https://example.com/a"), QString()};
    sample();
    EXPECT_EQ(fake->reads, 3);
    EXPECT_EQ(trail.visits.size(), 1u);
}

TEST_F(PageTrailTest, ABrowserWhosePagesCannotBeReadIsKeptAndLoggedOncePerTask) {
    const QString before = test::logText();
    const QString firefox = QStringLiteral("Ixo can't read the pages in Firefox ESR. Restart "
                                           "Firefox ESR so that Ixo can read them.");
    fake->page.reset();
    fake->unreadable = firefox;
    sample();
    advance(1);
    sample();
    // Another browser later in the task: the first one told stays the task's.
    advance(1);
    fake->unreadable = QStringLiteral("Ixo can't read the pages in Chromium. Quit Chromium and "
                                      "start it again with the option "
                                      "--force-renderer-accessibility.");
    sample();
    EXPECT_EQ(fake->reads, 3);
    EXPECT_EQ(trail.unreadable, firefox);
    EXPECT_TRUE(trail.visits.empty());
    const QString logged = test::logText().mid(before.size());
    EXPECT_EQ(
        logged.count(QStringLiteral("Page trail: this task's pages can't be read: ") + firefox), 1);
    EXPECT_FALSE(logged.contains(QStringLiteral("pages in Chromium")));

    // A trail whose browsers were all read has nothing to tell.
    PageTrail read{sourceFor(std::make_shared<FakeFront>())};
    EXPECT_EQ(read.unreadable, QString());
}

TEST_F(PageTrailTest, AReadThatComesBackAfterItsTrailWasDroppedTouchesNothing) {
    fake->hold = true;
    // One storage for two trails in turn: a late read that wrote through its old pointer
    // would land in the second.
    std::optional<PageTrail> slot;
    slot.emplace(sourceFor(fake));
    slot->sample();
    ASSERT_EQ(fake->held.size(), 1u);
    slot.reset();
    slot.emplace(sourceFor(fake));

    fake->held[0].complete();
    clock.runDue();
    EXPECT_TRUE(slot->visits.empty());
    EXPECT_FALSE(slot->lastKey);
}

// ---- add() ----------------------------------------------------------------------------------

TEST_F(PageTrailTest, RepeatedLooksAtOnePageMergeIntoOneVisit) {
    trail.add(QStringLiteral("https://www.example.com/docs/?b=2&a=1&utm_source=x"),
              QStringLiteral("  Docs\n"), at(0));
    trail.add(QStringLiteral("https://example.com/docs?a=1&b=2"), QStringLiteral("Docs v2"), at(5));
    trail.add(QStringLiteral("http://EXAMPLE.com/docs/?a=1&b=2"), QStringLiteral(" \t"), at(9));

    ASSERT_EQ(trail.visits.size(), 1u);
    const PageVisit& visit = trail.visits[0];
    EXPECT_EQ(visit.looks, 3);
    EXPECT_EQ(visit.title, QStringLiteral("Docs v2")) << "an empty title keeps the earlier one";
    EXPECT_EQ(visit.url, QStringLiteral("http://example.com/docs/?a=1&b=2")) << "latest address";
    EXPECT_EQ(visit.host, QStringLiteral("example.com"));
    EXPECT_EQ(visit.last, at(9));
    EXPECT_EQ(trail.lastKey, visit.key);

    // A first look with a blank title keeps it empty; titles are trimmed and cut.
    trail.add(QStringLiteral("https://example.com/blank"), QStringLiteral("\n"), at(10));
    EXPECT_EQ(trail.visits[1].title, QString());
    trail.add(QStringLiteral("https://example.com/long"),
              QStringLiteral("  ") + QString(170, QLatin1Char('t')), at(11));
    EXPECT_EQ(trail.visits[2].title, QString(160, QLatin1Char('t')));
    // The cut never splits a character: 159 letters and an emoji are 160 characters.
    const QString emojiTitle = QString(159, QLatin1Char('t')) + QStringLiteral("\U0001F600x");
    trail.add(QStringLiteral("https://example.com/emoji"), emojiTitle, at(12));
    EXPECT_EQ(trail.visits[3].title, emojiTitle.chopped(1));
}

TEST_F(PageTrailTest, TheFortyFirstPagePushesOutTheFirst) {
    for (int i = 1; i <= 41; ++i)
        trail.add(QStringLiteral("https://example.com/page/%1").arg(i), QString::number(i), at(i));
    ASSERT_EQ(trail.visits.size(), PageTrail::maxVisits);
    EXPECT_EQ(trail.visits.front().url, QStringLiteral("https://example.com/page/2"));
    EXPECT_EQ(trail.visits.back().url, QStringLiteral("https://example.com/page/41"));

    // Another look at a page keeps its place and pushes nothing out.
    trail.add(QStringLiteral("https://example.com/page/2"), QString(), at(50));
    EXPECT_EQ(trail.visits.size(), PageTrail::maxVisits);
    EXPECT_EQ(trail.visits.front().looks, 2);
}

TEST_F(PageTrailTest, SignInSearchAndBrowserPagesSetTheCurrentPageAndTheStuckFlag) {
    const QString reports = QStringLiteral("https://app.example.com/reports");
    trail.add(reports, QStringLiteral("Reports"), at(0));
    ASSERT_TRUE(trail.lastKey);
    EXPECT_FALSE(trail.stuckSigningIn);

    // A browser's own page is no page of the task: nothing changes.
    for (const char* internal : {"chrome://newtab/", "about:blank", "about:newtab", ""}) {
        SCOPED_TRACE(internal);
        trail.add(QString::fromUtf8(internal), QStringLiteral("New Tab"), at(1));
        EXPECT_EQ(trail.lastKey, PlaceStore::key(reports));
        EXPECT_FALSE(trail.stuckSigningIn);
    }

    // A task that ends on a sign-in page is stuck there.
    trail.add(QStringLiteral("https://accounts.google.com/signin/v2?continue=x"),
              QStringLiteral("Sign in"), at(2));
    EXPECT_FALSE(trail.lastKey);
    EXPECT_TRUE(trail.stuckSigningIn);
    trail.add(QStringLiteral("about:blank"), QString(), at(3));
    EXPECT_TRUE(trail.stuckSigningIn) << "a new tab leaves the flag as it was";
    trail.add(QStringLiteral("https://shop.example.com/login?next=%2Fcart"), QString(), at(4));
    EXPECT_TRUE(trail.stuckSigningIn);

    // A search clears both; so does an address too long to keep.
    trail.add(QStringLiteral("https://www.google.com/search?q=weather"), QString(), at(5));
    EXPECT_FALSE(trail.lastKey);
    EXPECT_FALSE(trail.stuckSigningIn);
    trail.add(QStringLiteral("https://example.com/login"), QString(), at(6));
    ASSERT_TRUE(trail.stuckSigningIn);
    trail.add(QStringLiteral("https://example.com/") + QString(600, QLatin1Char('a')), QString(),
              at(7));
    EXPECT_FALSE(trail.lastKey);
    EXPECT_FALSE(trail.stuckSigningIn);

    // The next page worth remembering is the current page again.
    trail.add(QStringLiteral("https://example.com/login"), QString(), at(8));
    trail.add(reports, QString(), at(9));
    EXPECT_EQ(trail.lastKey, PlaceStore::key(reports));
    EXPECT_FALSE(trail.stuckSigningIn);

    // Only pages worth remembering became visits.
    ASSERT_EQ(trail.visits.size(), 1u);
    EXPECT_EQ(trail.visits[0].looks, 2);
    EXPECT_EQ(trail.visits[0].title, QStringLiteral("Reports"));
}

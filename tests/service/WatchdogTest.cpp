// The main-thread watchdog on virtual time: the test stalls the main thread while the
// watchdog's own thread keeps ticking.
#include "service/Watchdog.h"
#include "base/AppPaths.h"
#include "base/Log.h"
#include "base/Reporter.h"
#include "support/LogFile.h"
#include "support/LogFolder.h"
#include "support/MainThreadWaits.h"
#include "support/VirtualClock.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ixo;
using namespace ixo::Reports;

namespace {

class WatchdogTest : public ::testing::Test {
protected:
    void SetUp() override {
        Reporter::setTesting(false);
        AppPaths::overrideSupport(dir.path());
    }
    void TearDown() override {
        dog.reset();
        Reporter::setTesting(true);
    }

    QList<Report> reports() {
        store->queue().drain();
        return store->waiting();
    }
    qsizetype logged(const QString& text) { return test::logText().count(text); }

    test::VirtualClock clock;
    test::LogFolder dir;
    std::shared_ptr<ReportStore> store = std::make_shared<ReportStore>(ReportStore::Places{
        dir.filePath(QStringLiteral("Reports")), dir.filePath(QStringLiteral("ixo.log"))});
    std::unique_ptr<Watchdog> dog = std::make_unique<Watchdog>(store);
    const QString hasntAnswered = QStringLiteral("Ixo's main thread hasn't answered for ");
    const QString answeredAgain = QStringLiteral("Ixo's main thread answered again after ");
};

} // namespace

TEST_F(WatchdogTest, AShortBlockIsNoFreeze) {
    const auto before = logged(hasntAnswered);
    dog->start(8);
    clock.advance(seconds(1.5)); // a ping at 1, answered at once
    clock.stall(seconds(5));     // a ping at 2, unanswered until 6.5
    clock.advance(seconds(5));
    EXPECT_TRUE(reports().isEmpty());
    EXPECT_EQ(logged(hasntAnswered), before);
}

TEST_F(WatchdogTest, ALongFreezeGivesOneReportRetitledWithItsLength) {
    const auto warned = logged(hasntAnswered + QStringLiteral("8 s"));
    const auto answered = logged(answeredAgain + QStringLiteral("20 s"));
    dog->start(8);
    clock.advance(seconds(1.5));
    clock.stall(seconds(20.5)); // the ping of 2 goes unanswered until 22
    QList<Report> during = reports();
    ASSERT_EQ(during.size(), 1);
    EXPECT_EQ(during[0].kind, QStringLiteral("hang"));
    EXPECT_EQ(during[0].title, QStringLiteral("Ixo froze: its main thread didn't answer for 8 s"));
    EXPECT_TRUE(during[0].detail->startsWith(
        QStringLiteral("Ixo's main thread stopped answering for at least 8 s, so")));
    EXPECT_EQ(during[0].fingerprint, fingerprint({QStringLiteral("hang")}));
    EXPECT_EQ(logged(hasntAnswered + QStringLiteral("8 s")), warned + 1);

    clock.advance(seconds(1.5)); // answered at 22; the tick of 23 ends the freeze
    const QList<Report> after = reports();
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after[0].title, QStringLiteral("Ixo froze for 20 s"));
    EXPECT_EQ(after[0].detail, during[0].detail);
    EXPECT_EQ(after[0].happenedAt, during[0].happenedAt);
    EXPECT_EQ(logged(answeredAgain + QStringLiteral("20 s")), answered + 1);

    // A second freeze is a second report with the same fingerprint.
    clock.stall(seconds(12));
    clock.advance(seconds(2));
    const QList<Report> two = reports();
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two[0].fingerprint, two[1].fingerprint);
}

TEST_F(WatchdogTest, TheLimitShowsInWholeSecondsAndASecondStartKeepsTheFreeze) {
    EXPECT_EQ(Watchdog::hangTitle(3.9),
              QStringLiteral("Ixo froze: its main thread didn't answer for 3 s"));
    dog->start(3.9);
    clock.advance(seconds(1.5));
    clock.stall(seconds(6));
    ASSERT_EQ(reports().size(), 1);
    EXPECT_TRUE(reports()[0].detail->contains(QStringLiteral("for at least 3 s,")));
    const std::size_t pending = clock.pendingCount();
    // Started again during the same freeze: no second report, and still one tick a second.
    dog->start(8);
    EXPECT_EQ(clock.pendingCount(), pending);
    clock.stall(seconds(20));
    EXPECT_EQ(reports().size(), 1);
    EXPECT_EQ(clock.pendingCount(), pending);
}

TEST_F(WatchdogTest, InATestRunTheFreezeIsLoggedButNotFiled) {
    Reporter::setTesting(true);
    const auto before = logged(hasntAnswered);
    dog->start(3);
    clock.advance(seconds(1.5));
    clock.stall(seconds(5));
    clock.advance(seconds(2));
    EXPECT_TRUE(reports().isEmpty());
    EXPECT_EQ(logged(hasntAnswered), before + 1);
    EXPECT_GE(logged(answeredAgain), 1);
}

// The fine ping times each wait of the main thread and keeps the longest; the one-second
// ticks still report only a wait past the limit, once.
TEST_F(WatchdogTest, TheFinePingKeepsTheLongestWaitAndLeavesTheHangReportAlone) {
    const QString waited = QStringLiteral("The main thread waited ");
    const auto before = logged(waited);
    dog->start(3);
    EXPECT_EQ(dog->longestStall(), 0);
    dog->watchStalls(seconds(0.01));
    clock.advance(seconds(0.5)); // answered at once
    EXPECT_LT(dog->longestStall(), 0.011);
    EXPECT_EQ(logged(waited), before) << "short waits are not logged";

    clock.stall(seconds(0.25)); // a ping goes out in the stall and waits for its end
    EXPECT_GE(dog->longestStall(), 0.24) << "the outstanding ping counts up to now";
    clock.advance(seconds(0.05));
    const double quarter = dog->longestStall();
    EXPECT_GE(quarter, 0.24);
    EXPECT_LE(quarter, 0.26);
    EXPECT_TRUE(reports().isEmpty());
    EXPECT_EQ(logged(waited), before + 1) << "a wait past 50 ms is logged as it ends";

    // A shorter wait later leaves the longest; a longer one replaces it and is still one hang.
    clock.stall(seconds(0.1));
    clock.advance(seconds(0.05));
    EXPECT_EQ(dog->longestStall(), quarter);
    clock.stall(seconds(5));
    clock.advance(seconds(2));
    EXPECT_GE(dog->longestStall(), 4.99);
    EXPECT_LE(dog->longestStall(), 5.01);
    EXPECT_EQ(reports().size(), 1);

    // Asked again with another ping: the longest stays; gone with the watchdog, no ping fires.
    dog->watchStalls(seconds(0.02));
    EXPECT_GE(dog->longestStall(), 4.99);
    dog.reset();
    clock.advance(seconds(1));
}

// The end-to-end runs read the main thread's waits back from the log: a wait that began before
// a launch said it was started is that start-up's own, the others count.
TEST_F(WatchdogTest, TheWaitsBegunAfterEachStartUpAreReadBackFromTheLog) {
    const qsizetype from = test::logText().size();
    dog->start(3);
    dog->watchStalls(seconds(0.01));
    clock.stall(seconds(0.2));
    Log::info(QStringLiteral("Started to the status item in 300 ms (application 1)"));
    clock.advance(seconds(0.05));
    EXPECT_EQ(test::longestMainThreadWaitAfterStartUpMs(test::logText().mid(from)), 0)
        << "the start-up's wait";

    clock.advance(seconds(1));
    clock.stall(seconds(0.12));
    clock.advance(seconds(1));
    clock.stall(seconds(0.08));
    clock.advance(seconds(0.05));
    // A second launch in the same log, with a longer start-up.
    clock.stall(seconds(0.4));
    Log::info(QStringLiteral("Started to the status item in 450 ms (application 1)"));
    clock.advance(seconds(0.05));
    const QString log = test::logText().mid(from);
    EXPECT_EQ(log.count(QStringLiteral("The main thread waited ")), 4) << log.toStdString();
    EXPECT_NEAR(double(test::longestMainThreadWaitAfterStartUpMs(log)), 120, 15)
        << log.toStdString();
}

// A wait the main thread spent ready to run but without a free core is the machine's, not the
// program's: the log line says how much, the own longest leaves it out, and the end-to-end
// runs' readers hold only the rest to their bounds. Unknown (no scheduler statistics), the
// whole wait counts.
TEST_F(WatchdogTest, TheTimeAWaitSpentWithoutAFreeCoreIsSaidAndLeftOut) {
    std::optional<double> queued = 2.0;
    dog = std::make_unique<Watchdog>(store, [&queued] { return queued; });
    const qsizetype from = test::logText().size();
    dog->start(3);
    dog->watchStalls(seconds(0.01));
    Log::info(QStringLiteral("Started to the status item in 300 ms (application 1)"));
    clock.advance(seconds(0.5));

    clock.stall(seconds(0.3)); // a ping goes out as the stall begins
    queued = 2.2;              // 200 ms of it the thread waited for a core
    clock.advance(seconds(0.05));
    EXPECT_NEAR(dog->longestStall(), 0.3, 0.011);
    EXPECT_NEAR(dog->longestOwnStall(), 0.1, 0.011);

    queued.reset(); // the statistics are gone: a later wait counts whole
    clock.stall(seconds(0.15));
    clock.advance(seconds(0.05));
    EXPECT_NEAR(dog->longestOwnStall(), 0.15, 0.011);

    const QString log = test::logText().mid(from);
    EXPECT_EQ(log.count(QStringLiteral(" ms of it for a free core)")), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("(200 ms of it for a free core)")))
        << log.toStdString();
    EXPECT_NEAR(double(test::longestMainThreadWaitAfterStartUpMs(log)), 150, 15)
        << log.toStdString();
    // The quit's line, as the problem reporter writes it, read back as the own figure.
    const QString quit = QStringLiteral("The main thread's longest wait this run: 300 ms; less "
                                        "the time it waited for a free core: 150 ms");
    EXPECT_EQ(test::longestMainThreadWaitMs(quit), 150);
    EXPECT_EQ(test::longestMainThreadWaitMs(
                  QStringLiteral("The main thread's longest wait this run: 300 ms")),
              300);
}

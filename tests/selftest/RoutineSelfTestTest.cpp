// The routines self-test's checks: the offline groups on the made-up week pass against the
// production finder, log and rules; the finder's group stops at a missing task; the live group
// against the fake backend; the calculator's button found in an accessibility tree; and the
// typed-text check's reading of a raw line.
#include "selftest/RoutineSelfTest.h"

#include "agent/RelayHarness.h"
#include "knowledge/WorkflowReplies.h"
#include "routines/SampleWeek.h"
#include "support/FakeAccessibilityTree.h"

#include <QDir>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace ixo;
using test::FakeAccessibilityTree;
using test::FakeRelay;

namespace {

const CalendarContext utc{QStringLiteral("UTC"), QStringLiteral("en_US")};
const QDateTime checkTime(QDate(2026, 11, 9), QTime(10, 30), QTimeZone::utc());

// What a printer printed, line by line (a printed block is split into its lines).
struct PrintedLines {
    std::shared_ptr<QStringList> printed = std::make_shared<QStringList>();
    CheckPrinter printer{
        [printed = printed](const QString& line) { *printed << line.split(QLatin1Char('\n')); }};
    const QStringList& lines = *printed;

    QStringList failed() const {
        return lines.filter(QRegularExpression(QStringLiteral("^\u2717 ")));
    }
    bool has(const QString& line) const { return lines.contains(line); }
};

QString ok(const QString& name) {
    return QStringLiteral("\u2713 ") + name;
}

} // namespace

TEST(RoutineSelfTestTest, SummaryLinesCountTheFailures) {
    const std::vector<std::pair<int, QString>> cases{
        {0, QStringLiteral("All routine checks passed")},
        {1, QStringLiteral("1 routine check(s) failed")},
        {12, QStringLiteral("12 routine check(s) failed")}};
    for (const auto& [failures, line] : cases)
        EXPECT_EQ(RoutineSelfTest::summary(failures), line) << failures;
}

TEST(RoutineSelfTestTest, TheFinderFindsThePlantedTaskAndNamesOnlyWhatRepeats) {
    PrintedLines out;
    RoutineSelfTest::checkFinder(out.printer, SampleWeek::make(checkTime, utc), checkTime, utc);
    EXPECT_EQ(out.failed(), QStringList()) << out.lines.join(QLatin1Char('\n')).toStdString();
    for (const QString& name :
         {QStringLiteral("the Stripe payouts routine is found"),
          QStringLiteral("it was seen on all five weekdays (5)"),
          QStringLiteral("on five different days (5)"),
          QStringLiteral("the Drive upload is part of it"),
          QStringLiteral("other work isn't mixed into it"),
          QStringLiteral("one-off detail \u201Cpo_1N\u201D is never named"),
          QStringLiteral("one-off detail \u201Cpayouts-2026\u201D is never named"),
          QStringLiteral("one-off detail \u201CInbox (\u201D is never named"),
          QStringLiteral("one-off detail \u201C") + SampleWeek::oneOffPerson +
              QStringLiteral("\u201D is never named"),
          QStringLiteral("repeated steps are named"),
          QStringLiteral("numbers that change each time are masked"),
          QStringLiteral("a page that's the same every time is named exactly"),
          QStringLiteral("a page that changes each time is named only by its shape"),
          QStringLiteral("one-off steps are marked as varying"),
          QStringLiteral("after two mornings it's being watched, not suggested yet"),
          QStringLiteral("two times isn't enough for a suggestion"),
          QStringLiteral("a watched task shows its repeated steps and no one-off details"),
          QStringLiteral("the example becomes a lesson to write up")})
        EXPECT_TRUE(out.has(ok(name))) << name.toStdString();
    EXPECT_EQ(out.printer.failures(), 0);
    EXPECT_FALSE(out.lines.filter(QStringLiteral("Watching: ")).isEmpty());
    EXPECT_TRUE(out.has(QStringLiteral("Outline of the newest example:")));
}

TEST(RoutineSelfTestTest, WithoutThePlantedTaskTheFinderChecksEndAtTheirFirstLine) {
    std::vector<ActivityEvent> week = SampleWeek::make(checkTime, utc);
    std::erase_if(week, [](const ActivityEvent& e) { return e.label == QStringLiteral("Export"); });
    PrintedLines out;
    RoutineSelfTest::checkFinder(out.printer, week, checkTime, utc);
    ASSERT_FALSE(out.lines.isEmpty());
    EXPECT_EQ(out.lines.last(), QStringLiteral("\u2717 the Stripe payouts routine is found"));
    EXPECT_EQ(out.printer.failures(), 1);
}

TEST(RoutineSelfTestTest, PrivacyRulesAndTheLogPassAndTheLogLeavesNothingBehind) {
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    PrintedLines out;
    RoutineSelfTest::checkPrivacyRules(out.printer, checkTime);
    RoutineSelfTest::checkLog(out.printer, temporary.path(), QDateTime::currentDateTimeUtc(), utc);
    EXPECT_EQ(out.failed(), QStringList());
    EXPECT_TRUE(out.has(ok(QStringLiteral(
        "days older than a week are deleted (kept [\"Day 6\", \"Day 3\", \"Day 0\"])"))));
    EXPECT_TRUE(
        out.has(ok(QStringLiteral("password managers and Messages are never watched by default"))));
    EXPECT_EQ(out.lines.size(), 10);
    EXPECT_EQ(QDir(temporary.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList());
}

TEST(RoutineSelfTestTest, ARawLineIsReadWithoutItsTimeStamp) {
    const std::vector<std::pair<QByteArray, QString>> cases{
        // A time ending in :42 is no typed text.
        {R"({"at":"2026-11-09T10:30:42Z","kind":"typed","app":"Calc","bundle":"calc"})",
         R"({"app":"Calc","bundle":"calc","kind":"typed"})"},
        // Whatever the watcher wrote is kept.
        {R"({"at":"2026-11-09T10:30:00Z","label":"secret 42","kind":"click"})",
         R"({"kind":"click","label":"secret 42"})"},
        // Anything that is not one of its lines is read whole.
        {"secret 42 at 10:30:42", QStringLiteral("secret 42 at 10:30:42")},
        {"", QString()}};
    for (const auto& [line, read] : cases)
        EXPECT_EQ(RoutineSelfTest::withoutTime(line), read) << line.toStdString();
}

TEST(RoutineSelfTestTest, TheButtonIsFoundDepthFirstInTheActiveWindowByDescriptionThenName) {
    FakeAccessibilityTree tree;
    const auto app = tree.addApplication(QStringLiteral("Calculator"), 4242);
    const auto other = tree.add(app, QStringLiteral("AXWindow"), QStringLiteral("History"));
    const auto window = tree.add(app, QStringLiteral("AXWindow"), QStringLiteral("Calculator"));
    app->focusedWindow = window;
    // In the window that isn't active: never looked at.
    FakeAccessibilityTree::setFrame(
        tree.add(other, QStringLiteral("AXButton"), QStringLiteral("7")), QRectF(0, 0, 10, 10));
    const auto pad = tree.add(window, QStringLiteral("AXGroup"));
    // A label that isn't a button's, then the button described "7" (its name is a symbol).
    tree.add(pad, QStringLiteral("AXStaticText"), QStringLiteral("7"));
    const auto seven = tree.add(pad, QStringLiteral("AXButton"), QStringLiteral("\u2466"));
    FakeAccessibilityTree::set(seven, AccessibilityBackend::Attribute::Description,
                               QStringLiteral("7"));
    FakeAccessibilityTree::setFrame(seven, QRectF(100, 200, 40, 30));
    const auto named = tree.add(pad, QStringLiteral("AXButton"), QStringLiteral("8"));
    FakeAccessibilityTree::setFrame(named, QRectF(140, 200, 40, 30));

    EXPECT_EQ(RoutineSelfTest::findButton(tree, 4242, QStringLiteral("7")), QPointF(120, 215));
    EXPECT_EQ(RoutineSelfTest::findButton(tree, 4242, QStringLiteral("8")), QPointF(160, 215));
    EXPECT_EQ(RoutineSelfTest::findButton(tree, 4242, QStringLiteral("9")), std::nullopt);
    EXPECT_EQ(RoutineSelfTest::findButton(tree, 77, QStringLiteral("7")), std::nullopt);

    // Down to depth 7 below the window, and no deeper.
    auto deep = tree.add(window, QStringLiteral("AXGroup"));
    for (int depth = 2; depth <= 6; ++depth)
        deep = tree.add(deep, QStringLiteral("AXGroup"));
    FakeAccessibilityTree::setFrame(tree.add(deep, QStringLiteral("AXButton"), QStringLiteral("0")),
                                    QRectF(0, 0, 2, 2));
    const auto deeper = tree.add(deep, QStringLiteral("AXGroup"));
    FakeAccessibilityTree::setFrame(
        tree.add(deeper, QStringLiteral("AXButton"), QStringLiteral("5")), QRectF(0, 0, 2, 2));
    EXPECT_EQ(RoutineSelfTest::findButton(tree, 4242, QStringLiteral("0")), QPointF(1, 1));
    EXPECT_EQ(RoutineSelfTest::findButton(tree, 4242, QStringLiteral("5")), std::nullopt);
}

// ---- Live checks on the fake backend ----------------------------------------------------------

namespace {

QJsonObject draft(bool suggest) {
    return QJsonObject{{"suggest", suggest},
                       {"name", suggest ? "Export payouts to Drive" : "Read mail"},
                       {"summary", "Summary."},
                       {"request", "Do it"},
                       {"reason", suggest ? "Same steps every morning." : "Reading varies."}};
}

QJsonObject threeSteps() {
    QJsonObject answer = test::draftAnswer(QStringLiteral("Upload the payout report"));
    QJsonArray steps = answer.value("steps").toArray();
    steps.append(steps.at(0));
    answer.insert("steps", steps);
    return answer;
}

QCoro::Task<bool> checked(CheckPrinter& out, IxoAccount& account) {
    QCoro::Task<void> checking = RoutineSelfTest::checkModel(
        out, account, {QStringLiteral("memory-m"), QStringLiteral("workflow-m")},
        SampleWeek::make(checkTime, utc), checkTime, utc);
    co_await std::move(checking);
    co_return true;
}

PrintedLines runLive(IxoAccount& account) {
    PrintedLines out;
    const auto done = test::finish(checked(out.printer, account));
    EXPECT_TRUE(done.done);
    return out;
}

} // namespace

TEST(RoutineSelfTestLiveTest, ThePayoutTaskIsOfferedAndWrittenUpAndMailIsPassedOver) {
    test::LoopbackRelay env;
    ASSERT_TRUE(env.signedIn);
    env.fake.enqueue(FakeRelay::openAI, test::answering(draft(true)));
    env.fake.enqueue(FakeRelay::openAI, test::answering(threeSteps()));
    env.fake.enqueue(FakeRelay::openAI, test::answering(draft(false)));
    const PrintedLines out = runLive(env.account);
    EXPECT_EQ(out.failed(), QStringList()) << out.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(out.has(ok(QStringLiteral("the model thinks the routine is worth offering"))));
    EXPECT_TRUE(out.has(ok(QStringLiteral("it becomes a workflow with steps"))));
    EXPECT_TRUE(out.has(ok(QStringLiteral("reading email isn't offered as a routine"))));
    EXPECT_TRUE(out.has(QStringLiteral("  suggest: true")));
    EXPECT_TRUE(out.has(QStringLiteral("Email habit: suggest false \u2014 Reading varies.")));
    // Judged with the memory model, written up with the workflow model, in that order.
    const auto sent = env.fake.requests(FakeRelay::openAI);
    ASSERT_EQ(sent.size(), 3);
    QStringList models;
    for (const auto& request : sent)
        models << request.json->value("model").toString();
    EXPECT_EQ(models, (QStringList{"memory-m", "workflow-m", "memory-m"}));
}

TEST(RoutineSelfTestLiveTest, AFailedRequestIsCountedOnceAndTheMailCheckStillRuns) {
    test::LoopbackRelay env;
    ASSERT_TRUE(env.signedIn);
    env.fake.enqueue(FakeRelay::openAI, test::failing(QStringLiteral("Model overloaded")));
    env.fake.enqueue(FakeRelay::openAI, test::answering(draft(false)));
    const PrintedLines out = runLive(env.account);
    ASSERT_EQ(out.failed().size(), 1) << out.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(out.failed().first().startsWith(QStringLiteral("\u2717 live check failed: ")));
    EXPECT_TRUE(out.failed().first().contains(QStringLiteral("Model overloaded")));
    EXPECT_EQ(out.printer.failures(), 1);
    EXPECT_TRUE(out.has(ok(QStringLiteral("reading email isn't offered as a routine"))));
    // No write-up without a description.
    EXPECT_EQ(env.fake.requests(FakeRelay::openAI).size(), 2);
}

TEST(RoutineSelfTestLiveTest, SignedOutIsOneFailedLineAndNoRequest) {
    IxoAccount account(std::make_shared<Keychain>(std::make_shared<test::MemorySecretStore>()));
    const PrintedLines out = runLive(account);
    EXPECT_EQ(out.lines, QStringList{QStringLiteral(
                             "\u2717 sign in to Ixo (in the app) to run the live checks")});
    EXPECT_EQ(out.printer.failures(), 1);
}

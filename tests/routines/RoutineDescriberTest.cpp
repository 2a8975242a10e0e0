// The routine describer: the model's input from a generated candidate, the request body on the
// fake backend, and the strict reading of the answer.
#include "routines/RoutineDescriber.h"

#include "agent/RelayHarness.h"
#include "knowledge/ModelResponses.h"
#include "knowledge/WorkflowReplies.h"
#include "routines/RoutineWeek.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace ixo;
using test::FakeRelay;
using Reply = test::FakeBackend::Reply;

namespace {

const CalendarContext aucklandCalendar{QStringLiteral("Pacific/Auckland"), QStringLiteral("en_US")};

RoutineFinder::Candidate candidate(int days) {
    const QDateTime now = QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
    const auto found = RoutineFinder::candidates(test::week(now, 1, days), 2, 1, aucklandCalendar);
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? RoutineFinder::Candidate() : found.front();
}

} // namespace

TEST(RoutineDescriberInputTest, TimesAreWrittenByIcuInTheUsersLocale) {
    const QDateTime tuesday = QDateTime(QDate(2026, 3, 2), QTime(20, 5), Qt::UTC);
    for (const auto& [locale, text] :
         {std::pair{"en_US", "Tuesday 9:05 AM"}, std::pair{"en_GB", "Tuesday 9:05 am"}}) {
        const LocalCalendar calendar(
            {QStringLiteral("Pacific/Auckland"), QString::fromLatin1(locale)});
        EXPECT_EQ(calendar.formatted(tuesday, RoutineDescriber::timePattern),
                  QString::fromUtf8(text))
            << locale;
    }
}

TEST(RoutineDescriberInputTest, FiveRunsGiveCountsStartsThreeExamplesAndTheWorkflows) {
    RoutineFinder::Candidate five = candidate(5);
    ASSERT_EQ(five.episodes.size(), 5u);
    const QString text = RoutineDescriber::input(five, {}, aucklandCalendar);
    const QStringList lines = text.split(QLatin1Char('\n'));
    EXPECT_FALSE(text.endsWith(QLatin1Char('\n')));
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral(
        "Seen 5 times on 5 different days in the past week, usually taking about ")));
    EXPECT_EQ(lines[1], QStringLiteral("Apps: AppA."));
    const LocalCalendar calendar(aucklandCalendar);
    QStringList starts;
    for (const auto& episode : five.episodes)
        starts << calendar.formatted(episode.events.front().at, RoutineDescriber::timePattern);
    EXPECT_EQ(lines[2], QStringLiteral("Started at: ") + starts.join(QStringLiteral("; ")) +
                            QLatin1Char('.'));

    // Newest, middle and oldest, each after an empty line and numbered from 1.
    const auto examples = five.examples();
    ASSERT_EQ(examples.size(), 3u);
    qsizetype at = 3;
    for (size_t n = 0; n < examples.size(); ++n) {
        ASSERT_LT(at + 1, lines.size());
        EXPECT_EQ(lines[at], QString());
        EXPECT_EQ(lines[at + 1], QStringLiteral("Example %1 (%2):")
                                     .arg(n + 1)
                                     .arg(calendar.formatted(examples[n].events.front().at,
                                                             RoutineDescriber::timePattern)));
        const auto steps = RoutineFinder::outline(examples[n], five, 40);
        for (size_t k = 0; k < steps.size(); ++k)
            EXPECT_EQ(lines[at + 2 + k],
                      QString::number(k + 1) + QStringLiteral(". ") + steps[k].text);
        at += 2 + static_cast<qsizetype>(steps.size());
    }
    EXPECT_EQ(lines[at], QString());
    EXPECT_EQ(lines[at + 1], QStringLiteral("The user has no saved workflows yet."));
    EXPECT_EQ(lines.size(), at + 2);
}

TEST(RoutineDescriberInputTest, MinutesRoundHalvesUpAndWorkflowsStopAtForty) {
    RoutineFinder::Candidate task = candidate(3);
    for (const auto& [seconds, minutes] :
         {std::pair{29, 1}, std::pair{89, 1}, std::pair{90, 2}, std::pair{150, 3}}) {
        task.typicalSeconds = seconds;
        const QString first =
            RoutineDescriber::input(task, {}, aucklandCalendar).section('\n', 0, 0);
        EXPECT_TRUE(first.endsWith(QStringLiteral("usually taking about %1 min.").arg(minutes)))
            << first.toStdString();
    }
    QStringList names;
    for (int i = 1; i <= 45; ++i)
        names << QStringLiteral("W%1").arg(i);
    const QString last = RoutineDescriber::input(task, names, aucklandCalendar).section('\n', -1);
    EXPECT_TRUE(last.startsWith(QStringLiteral("The user's saved workflows: W1; W2; ")));
    EXPECT_TRUE(last.endsWith(QStringLiteral("; W40.")));

    RoutineFinder::Candidate none = task;
    none.episodes.clear();
    none.days = 0;
    const QStringList lines = RoutineDescriber::input(none, {}, aucklandCalendar).split('\n');
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[1], QStringLiteral("Apps: ."));
    EXPECT_EQ(lines[2], QStringLiteral("Started at: ."));
    EXPECT_EQ(lines[3], QString());
}

TEST(RoutineDescriberAnswerTest, OnlyAnObjectWithAllFiveKeysOfTheirTypesReads) {
    const QJsonObject good{{"suggest", false},
                           {"name", "Export the report"},
                           {"summary", "You export it."},
                           {"request", "Export it"},
                           {"reason", "Too varied."}};
    const RoutineDescriber::Draft draft =
        RoutineDescriber::decode(QString::fromUtf8(Json::compact(good)));
    EXPECT_FALSE(draft.suggest);
    EXPECT_EQ(draft.reason, QStringLiteral("Too varied."));

    QJsonObject noReason = good;
    noReason.remove("reason");
    QJsonObject textSuggest = good;
    textSuggest.insert("suggest", "yes");
    QJsonObject nullName = good;
    nullName.insert("name", QJsonValue::Null);
    for (const QString& bad :
         {QString::fromUtf8(Json::compact(noReason)), QString::fromUtf8(Json::compact(textSuggest)),
          QString::fromUtf8(Json::compact(nullName)), QStringLiteral("not JSON"),
          QStringLiteral("[1, 2]"), QString()}) {
        EXPECT_THROW(RoutineDescriber::decode(bad), ModelResponses::APIError) << bad.toStdString();
    }
}

TEST(RoutineDescriberRequestTest, TheBodyOnTheWireAndWhatEachReplyGives) {
    test::LoopbackRelay env;
    ASSERT_TRUE(env.signedIn);
    const RoutineFinder::Candidate task = candidate(3);
    const QJsonObject answer{{"suggest", true},
                             {"name", "Export the report"},
                             {"summary", "You export it."},
                             {"request", "Export it"},
                             {"reason", "Same steps."}};
    env.fake.enqueue(FakeRelay::openAI, test::answering(answer));
    const auto done =
        test::finish(RoutineDescriber::describe(env.account, task, {QStringLiteral("Backup")},
                                                QStringLiteral("any-model"), aucklandCalendar));
    ASSERT_TRUE(done.done);
    ASSERT_TRUE(done.value) << done.what();
    EXPECT_TRUE(done.value->suggest);
    EXPECT_EQ(done.value->name, QStringLiteral("Export the report"));

    const auto sent = env.fake.requests(FakeRelay::openAI);
    ASSERT_EQ(sent.size(), 1);
    ASSERT_TRUE(sent[0].json);
    const QJsonObject body = *sent[0].json;
    EXPECT_EQ(body, RoutineDescriber::body(QStringLiteral("any-model"),
                                           RoutineDescriber::input(task, {QStringLiteral("Backup")},
                                                                   aucklandCalendar)));
    EXPECT_EQ(body["reasoning"].toObject()["effort"], "low");
    const QJsonObject format = body["text"].toObject()["format"].toObject();
    EXPECT_EQ(format["name"], "routine");
    EXPECT_EQ(format["strict"], true);
    EXPECT_EQ(format["schema"].toObject()["required"].toArray(),
              QJsonArray({"suggest", "name", "summary", "request", "reason"}));
    EXPECT_EQ(format["schema"].toObject()["additionalProperties"], false);
    EXPECT_TRUE(body["instructions"].toString().contains("operates a computer"));
    EXPECT_FALSE(body["instructions"].toString().contains("Mac"));

    // An error, an answer without a key, and one that is no JSON all throw.
    env.fake.enqueue(FakeRelay::openAI, test::failing(QStringLiteral("Model overloaded")));
    QJsonObject partial = answer;
    partial.remove("reason");
    env.fake.enqueue(FakeRelay::openAI, test::answering(partial));
    env.fake.enqueue(FakeRelay::openAI, test::answering(QStringLiteral("I think so")));
    for (int i = 0; i < 3; ++i) {
        const auto failed = test::finish(RoutineDescriber::describe(
            env.account, task, {}, QStringLiteral("m"), aucklandCalendar));
        ASSERT_TRUE(failed.done);
        EXPECT_TRUE(failed.error) << i;
    }

    // Slower than a minute of virtual time.
    env.fake.enqueue(FakeRelay::openAI, Reply::never());
    const auto slow = test::start(
        RoutineDescriber::describe(env.account, task, {}, QStringLiteral("m"), aucklandCalendar));
    ASSERT_TRUE(test::waitUntil([&] { return env.fake.requests(FakeRelay::openAI).size() == 5; }));
    env.clock.advance(std::chrono::seconds(59));
    EXPECT_FALSE(slow->done);
    env.clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(test::waitUntil([&] { return slow->done; }));
    EXPECT_TRUE(slow->error);
}

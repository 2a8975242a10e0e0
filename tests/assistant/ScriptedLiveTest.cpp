// The scripted live transport of the self-tests: what it logs and how its queries read the log.
#include "selftest/ScriptedLive.h"

#include "support/JsonText.h"
#include "support/VirtualClock.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace ixo;

TEST(ScriptedLive, SendLogsEveryEventWithItsTimeAndId) {
    test::VirtualClock clock;
    ScriptedLive live;
    EXPECT_EQ(live.send(test::typed(QStringLiteral("a"),
                                    {{QStringLiteral("event_id"), QStringLiteral("mine")}})),
              QStringLiteral("mine"));
    clock.advance(seconds(1.5));
    const QString fresh1 =
        live.send(test::typed(QStringLiteral("b"), {{QStringLiteral("event_id"), 42}}));
    const QString fresh2 = live.send(test::typed(QStringLiteral("b")));
    EXPECT_EQ(fresh1.size(), 36);
    EXPECT_NE(fresh1, fresh2);
    ASSERT_EQ(live.log.size(), 3);
    ASSERT_EQ(live.sentAt.size(), 3);
    EXPECT_EQ(live.sentAt[0].msecsTo(live.sentAt[1]), 1500);
    EXPECT_EQ(live.count(QStringLiteral("b")), 2);
    EXPECT_EQ(live.count(QStringLiteral("never")), 0);
    EXPECT_FALSE(live.lastSent(QStringLiteral("never")));
    EXPECT_EQ(live.lastSent(QStringLiteral("b")), live.log[2]);
}

TEST(ScriptedLive, AnswersToCallsAndNotesAreFoundInTheLog) {
    test::VirtualClock clock;
    ScriptedLive live;
    const auto answer = [](const QString& callId) {
        return test::typed(
            QStringLiteral("response.item.create"),
            {{QStringLiteral("item"), QJsonObject{{QStringLiteral("call_id"), callId}}}});
    };
    live.send(test::typed(QStringLiteral("session.thinking.append"),
                          {{QStringLiteral("content"), QStringLiteral("Task progress: half")}}));
    live.send(
        test::typed(QStringLiteral("session.thinking.append"), {{QStringLiteral("content"), 3}}));
    const QDateTime first = clock.wallNow();
    live.send(answer(QStringLiteral("c1")));
    clock.advance(seconds(0.25));
    live.send(answer(QStringLiteral("c1")));
    live.send(test::typed(QStringLiteral("response.create")));
    live.send(answer(QStringLiteral("c2")));

    EXPECT_EQ(live.outputIndex(QStringLiteral("c1")), 2);
    EXPECT_FALSE(live.outputIndex(QStringLiteral("c9")));
    // The first answer's time, not the repeat's.
    EXPECT_EQ(live.answeredAt(QStringLiteral("c1")), first);
    EXPECT_FALSE(live.answeredAt(QStringLiteral("c9")));
    EXPECT_TRUE(live.sentAfter(QStringLiteral("c1"), QStringLiteral("response.create")));
    EXPECT_FALSE(live.sentAfter(QStringLiteral("c2"), QStringLiteral("response.create")));
    EXPECT_FALSE(live.sentAfter(QStringLiteral("c9"), QStringLiteral("response.create")));
    EXPECT_TRUE(live.saidToLive(QStringLiteral("progress")));
    EXPECT_FALSE(live.saidToLive(QStringLiteral("Progress")));
}

TEST(ScriptedLive, PlayReachesOnlyAnAttachedListenerAndFixturesHaveTheirShape) {
    ScriptedLive live;
    live.play(test::typed(QStringLiteral("session.started")));
    QList<QJsonObject> heard;
    live.onEvent = [&](const QJsonObject& e) { heard.append(e); };
    live.backend(QStringLiteral("task_one"),
                 ReliabilitySelfTest::call(QStringLiteral("c1"),
                                           {{QStringLiteral("type"), QStringLiteral("click")}}));
    ASSERT_EQ(heard.size(), 1);
    EXPECT_EQ(heard[0].value(QStringLiteral("type")).toString(), QStringLiteral("response.event"));
    EXPECT_EQ(heard[0].value(QStringLiteral("delegation_id")).toString(),
              QStringLiteral("task_one"));
    const QJsonObject item =
        heard[0].value(QStringLiteral("event")).toObject().value(QStringLiteral("item")).toObject();
    EXPECT_EQ(item.value(QStringLiteral("actions")).toArray().size(), 1);

    const QJsonObject read =
        ReliabilitySelfTest::read(QStringLiteral("words_1"), 0.8, QStringLiteral("Mail"), 0.6);
    EXPECT_EQ(read.value(QStringLiteral("source_event_id")).toString(), QStringLiteral("words_1"));
    EXPECT_EQ(read.value(QStringLiteral("event"))
                  .toObject()
                  .value(QStringLiteral("decision"))
                  .toObject()
                  .value(QStringLiteral("answers"))
                  .toArray()
                  .size(),
              2);
}

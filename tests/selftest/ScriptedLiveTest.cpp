// The scripted live transport of the conversation self-tests: what it answers for ids, what its
// look-ups find in the log, and the fixture's one-action call.
#include "selftest/ScriptedLive.h"

#include <QJsonArray>
#include <QSet>

#include <gtest/gtest.h>

using namespace ixo;

namespace {

QJsonObject scriptedEvent(const QString& type, QJsonObject fields = {}) {
    fields.insert(QStringLiteral("type"), type);
    return fields;
}

QJsonObject answerOf(const QString& callId, const QString& note) {
    return scriptedEvent(
        QStringLiteral("response.item.create"),
        {{QStringLiteral("item"),
          QJsonObject{{QStringLiteral("type"), QStringLiteral("computer_call_output")},
                      {QStringLiteral("call_id"), callId}}},
         {QStringLiteral("note"), note}});
}

} // namespace

TEST(ScriptedLiveTest, AnEventWithoutATextIdGetsAFreshIdEachTimeAndIsStillLogged) {
    ScriptedLive live;
    const QList<QJsonObject> sent = {
        scriptedEvent(QStringLiteral("a")),
        scriptedEvent(QStringLiteral("a")),
        scriptedEvent(QStringLiteral("a"), {{QStringLiteral("event_id"), 7}}),
        scriptedEvent(QStringLiteral("a"), {{QStringLiteral("event_id"), QJsonValue::Null}}),
    };
    QSet<QString> ids;
    for (const QJsonObject& event : sent) {
        const QString id = live.send(event);
        EXPECT_EQ(id.size(), 36) << id.toStdString();
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), sent.size()) << "every id is a new one";
    EXPECT_EQ(live.log, sent);
    EXPECT_EQ(live.sentAt.size(), sent.size());
    EXPECT_EQ(live.send(scriptedEvent(QStringLiteral("b"), {{QStringLiteral("event_id"), "e-1"}})),
              QStringLiteral("e-1"));
}

TEST(ScriptedLiveTest, TheLookUpsOfTheLog) {
    ScriptedLive live;
    EXPECT_EQ(live.count(QStringLiteral("response.create")), 0);
    EXPECT_FALSE(live.lastSent(QStringLiteral("response.create")));

    live.send(answerOf(QStringLiteral("call-1"), QStringLiteral("first")));
    live.send(scriptedEvent(QStringLiteral("session.thinking.append"),
                            {{QStringLiteral("content"), QStringLiteral("Opened the Calendar.")}}));
    live.send(answerOf(QStringLiteral("call-1"), QStringLiteral("second")));
    live.send(scriptedEvent(QStringLiteral("response.create")));
    live.send(answerOf(QStringLiteral("call-2"), QStringLiteral("last")));

    // The earlier of two answers to one call.
    EXPECT_EQ(live.outputIndex(QStringLiteral("call-1")), 0);
    EXPECT_FALSE(live.outputIndex(QStringLiteral("call-3")));
    EXPECT_TRUE(live.sentAfter(QStringLiteral("call-1"), QStringLiteral("response.create")));
    // Never answered, and answered last: nothing follows either.
    EXPECT_FALSE(live.sentAfter(QStringLiteral("call-3"), QStringLiteral("response.create")));
    EXPECT_FALSE(live.sentAfter(QStringLiteral("call-2"), QStringLiteral("response.create")));
    EXPECT_EQ(live.count(QStringLiteral("response.item.create")), 3);
    EXPECT_EQ(live.lastSent(QStringLiteral("response.item.create"))->value("note"),
              QJsonValue(QStringLiteral("last")));
    EXPECT_EQ(live.answeredAt(QStringLiteral("call-1")), live.sentAt.first());

    // Said to the voice model: case-sensitive.
    EXPECT_TRUE(live.saidToLive(QStringLiteral("the Calendar")));
    EXPECT_FALSE(live.saidToLive(QStringLiteral("the calendar")));
}

TEST(ScriptedLiveTest, AnEventPlayedBeforeAnythingIsAttachedGoesNowhere) {
    ScriptedLive live;
    live.play(scriptedEvent(QStringLiteral("session.started")));
    QList<QJsonObject> heard;
    live.onEvent = [&heard](const QJsonObject& event) { heard.append(event); };
    live.play(scriptedEvent(QStringLiteral("session.started")));
    EXPECT_EQ(heard.size(), 1);
}

TEST(ScriptedLiveTest, AFixtureCallCarriesExactlyOneAction) {
    const QJsonObject action{{QStringLiteral("type"), QStringLiteral("click")},
                             {QStringLiteral("x"), 10},
                             {QStringLiteral("y"), 20}};
    const QJsonObject call = ReliabilitySelfTest::call(QStringLiteral("c1"), action);
    EXPECT_EQ(call.value(QStringLiteral("type")),
              QJsonValue(QStringLiteral("response.output_item.done")));
    const QJsonObject item = call.value(QStringLiteral("item")).toObject();
    EXPECT_EQ(item.value(QStringLiteral("type")), QJsonValue(QStringLiteral("computer_call")));
    EXPECT_EQ(item.value(QStringLiteral("call_id")), QJsonValue(QStringLiteral("c1")));
    EXPECT_EQ(item.value(QStringLiteral("actions")).toArray(), QJsonArray{action});
}

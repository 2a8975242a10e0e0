// The realtime events: session configurations and sent events against golden JSON, and the
// readers of received events, including damaged ones.
#include "assistant/RealtimeProtocol.h"
#include "base/AppPaths.h"
#include "base/Json.h"
#include "settings/Settings.h"
#include "support/JsonText.h"
#include "support/LogFolder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ixo;
namespace R = ixo::Realtime;

namespace {

QJsonValue fixture(const QString& name) {
    QFile file(QStringLiteral(IXO_TEST_DATA "/realtime/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << name.toStdString();
    return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
}

// Equal objects, shown whole (sorted keys) when they differ.
void expectSameJson(const QJsonObject& actual, const QJsonObject& expected) {
    EXPECT_EQ(actual, expected) << "actual:\n"
                                << Json::pretty(actual).toStdString() << "\nexpected:\n"
                                << Json::pretty(expected).toStdString();
}

const QDateTime now(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);

R::SessionInputs inputs() {
    R::SessionInputs in;
    in.voiceModel = QStringLiteral("gpt-live-1");
    in.voice = QStringLiteral("cedar");
    in.instructions = QStringLiteral("You are Ixo.");
    in.delegation = R::Delegation::Responses;
    in.backend.model = QStringLiteral("gpt-6.1-terra");
    in.backend.instructions = QStringLiteral("Operate the computer.");
    for (const char* name : {"open_app", "remember"}) {
        in.backend.localTools.append(
            QJsonObject{{QStringLiteral("type"), QStringLiteral("function")},
                        {QStringLiteral("name"), QString::fromLatin1(name)},
                        {QStringLiteral("parameters"),
                         QJsonObject{{QStringLiteral("type"), QStringLiteral("object")}}}});
    }
    in.backend.effort = QStringLiteral("low");
    in.backend.serviceTier = QStringLiteral("priority");
    in.trigger =
        test::jsonObject(R"({"type": "decisions", "event_type": "session.input_transcript.delta",
        "decisions": {"questions": [{"type": "predicate", "name": "ready",
                                     "instructions": "True when they said enough."}]}})");
    return in;
}

R::PreviousConversation endedSecondsAgo(int ago) {
    return {QStringLiteral("User: open my mail\nAssistant: Done."), now.addSecs(-ago)};
}

} // namespace

// ---- Session configuration ---------------------------------------------------------------

TEST(RealtimeSessionConfig, MatchesTheGoldenFilesForBothTransportsAndModes) {
    R::SessionInputs resumed = inputs();
    resumed.previous = endedSecondsAgo(899);
    expectSameJson(R::sessionConfig(resumed, R::Transport::WebSocket, now),
                   fixture(QStringLiteral("session-websocket-responses.json")).toObject());

    R::SessionInputs client = inputs();
    client.delegation = R::Delegation::Client;
    expectSameJson(R::sessionConfig(client, R::Transport::WebRTC, now),
                   fixture(QStringLiteral("session-webrtc-client.json")).toObject());
}

TEST(RealtimeSessionConfig, AudioFormatOnlyOnTheWebSocket) {
    const auto audioOf = [](R::Transport transport) {
        return R::sessionConfig(inputs(), transport, now).value(QStringLiteral("audio")).toObject();
    };
    EXPECT_EQ(audioOf(R::Transport::WebSocket).keys(),
              (QStringList{QStringLiteral("format"), QStringLiteral("output")}));
    EXPECT_EQ(audioOf(R::Transport::WebRTC).keys(), QStringList{QStringLiteral("output")});
    // The rate is the integer 24000, never 24000.0 on the wire.
    EXPECT_TRUE(Json::compact(audioOf(R::Transport::WebSocket)).contains(R"("rate":24000,)"));
}

TEST(RealtimeSessionConfig, ServiceTierAutoIsLeftOutOfTheBackendRequest) {
    struct Case {
        const char* tier;
        qsizetype keys;
    };
    for (const Case& c : {Case{"auto", 6}, Case{"priority", 7}, Case{"ultrafast", 7}}) {
        R::BackendRequest request = inputs().backend;
        request.serviceTier = QString::fromLatin1(c.tier);
        const QJsonObject body = R::backendRequest(request);
        EXPECT_EQ(body.size(), c.keys) << c.tier;
        EXPECT_EQ(body.contains(QStringLiteral("service_tier")), c.keys == 7) << c.tier;
    }
}

TEST(RealtimeSessionConfig, ClientModeSendsNoBackendRequest) {
    R::SessionInputs in = inputs();
    in.delegation = R::Delegation::Client;
    const QJsonObject delegation = R::sessionConfig(in, R::Transport::WebSocket, now)
                                       .value(QStringLiteral("delegation"))
                                       .toObject();
    EXPECT_EQ(delegation.keys(),
              (QStringList{QStringLiteral("acknowledgement_delay_ms"), QStringLiteral("type")}));
}

TEST(RealtimeSessionConfig, ResumesOnlyAConversationThatEndedUnder900SecondsAgo) {
    struct Case {
        std::optional<int> endedAgo;
        bool resumes;
    };
    for (const Case& c :
         {Case{899, true}, Case{900, false}, Case{901, false}, Case{std::nullopt, false}}) {
        R::SessionInputs in = inputs();
        if (c.endedAgo) in.previous = endedSecondsAgo(*c.endedAgo);
        const QJsonObject config = R::sessionConfig(in, R::Transport::WebSocket, now);
        EXPECT_EQ(config.contains(QStringLiteral("input")), c.resumes) << c.endedAgo.value_or(-1);
    }
}

TEST(RealtimeSessionConfig, SettingsChooseModelsVoiceAndDelegation) {
    test::LogFolder dir;
    AppPaths::overrideSupport(dir.filePath(QStringLiteral("support")));
    // Nothing outside the test's folder: no user name lookup, no autostart entry.
    Settings settings(
        std::make_unique<QSettings>(dir.filePath(QStringLiteral("Ixo.conf")), QSettings::IniFormat),
        Settings::Environment{[] { return QStringLiteral("Ada"); },
                              LoginItem(dir.filePath(QStringLiteral("autostart")))});
    R::SessionInputs in = R::SessionInputs::fromSettings(settings);
    EXPECT_EQ(in.voiceModel, settings.voiceModel());
    EXPECT_EQ(in.voice, settings.voice());
    EXPECT_EQ(in.backend.model, settings.computerModel());
    EXPECT_EQ(in.backend.serviceTier, settings.computerTier());
    EXPECT_EQ(in.delegation, R::Delegation::Responses);

    settings.setAgentModel(QStringLiteral("claude-sonnet-5-5"));
    settings.setReasoningEffort(QStringLiteral("none"));
    in = R::SessionInputs::fromSettings(settings);
    EXPECT_EQ(in.delegation, R::Delegation::Client);
    EXPECT_EQ(in.backend.effort,
              Settings::effort(QStringLiteral("none"), settings.computerModel()));
}

// ---- Sent events ----------------------------------------------------------------------------

TEST(RealtimeSentEvents, MatchTheGoldenFile) {
    const QJsonObject golden = fixture(QStringLiteral("sent-events.json")).toObject();
    const QByteArray jpeg = QByteArray::fromBase64("/9j/4AAQ");
    const QJsonArray checks{test::jsonObject(R"({"id": "sc_1", "code": "malicious_instructions",
                                      "message": "Check the page."})")};
    const QList<std::pair<const char*, QJsonObject>> built{
        {"thinking", R::thinkingAppend(QStringLiteral("del_42"),
                                       QStringLiteral("The user took over the mouse."))},
        {"thinking without a task", R::thinkingAppend(std::nullopt, QStringLiteral("Stopped."))},
        {"commentary",
         R::commentaryAppend(std::nullopt,
                             QStringLiteral("All done: the invoice is in Downloads/2026."))},
        {"user message", R::userMessage(QStringLiteral("Also attach the PDF"))},
        {"function result",
         R::functionCallOutput(QStringLiteral("call_7"), QStringLiteral("{\"ok\":true}"))},
        {"computer result", R::computerCallOutput(QStringLiteral("call_8"), jpeg)},
        {"computer result acknowledging checks",
         R::computerCallOutput(QStringLiteral("call_9"), jpeg, checks)},
        {"response create", R::responseCreate()},
        {"early kick-off", R::earlyResponseCreate(3)},
    };
    ASSERT_EQ(qsizetype(built.size()), golden.size());
    for (const auto& [name, event] : built) {
        SCOPED_TRACE(name);
        expectSameJson(event, golden.value(QString::fromLatin1(name)).toObject());
    }
    // "delegation_id" is written as null, not left out.
    EXPECT_TRUE(
        Json::compact(R::thinkingAppend(std::nullopt, {})).contains(R"("delegation_id":null)"));
}

TEST(RealtimeSentEvents, ScreenshotsAlreadyInBase64MatchTheGoldenFile) {
    const QJsonObject golden = fixture(QStringLiteral("sent-events.json")).toObject();
    const QJsonArray checks{test::jsonObject(R"({"id": "sc_1", "code": "malicious_instructions",
                                      "message": "Check the page."})")};
    expectSameJson(
        R::computerCallOutputBase64(QStringLiteral("call_8"), QByteArrayLiteral("/9j/4AAQ")),
        golden.value(QStringLiteral("computer result")).toObject());
    expectSameJson(R::computerCallOutputBase64(QStringLiteral("call_9"),
                                               QByteArrayLiteral("/9j/4AAQ"), checks),
                   golden.value(QStringLiteral("computer result acknowledging checks")).toObject());
}

// The screenshot answer written as text is byte for byte the object's compact form, whatever
// the call id holds and whether checks are acknowledged.
TEST(RealtimeSentEvents, ScreenshotTextIsTheCompactObjectByteForByte) {
    const QJsonArray checks{test::jsonObject(R"({"id": "sc_1", "code": "malicious_instructions",
                                      "message": "Check the \"page\" /now\n"})"),
                            test::jsonObject(R"({"id": "sc_2"})")};
    QByteArray longShot(300000, 'A');
    longShot += "+/9j==";
    struct Case {
        QString callId;
        QByteArray base64;
        QJsonArray checks;
    };
    for (const Case& c : {
             Case{QStringLiteral("call_8"), QByteArrayLiteral("/9j/4AAQ"), {}},
             Case{QStringLiteral("call_9"), QByteArrayLiteral("/9j/4AAQ"), checks},
             Case{QStringLiteral("odd \"id\"\\ ü\u0001/"), longShot, {}},
             Case{QString(), QByteArray(), checks},
         }) {
        SCOPED_TRACE(c.callId.toStdString());
        const QByteArray text = R::computerCallOutputText(c.callId, c.base64, c.checks);
        EXPECT_EQ(text, Json::compact(R::computerCallOutputBase64(c.callId, c.base64, c.checks)));
        EXPECT_TRUE(Json::parseObject(text).has_value());
    }
}

// ---- Received events ------------------------------------------------------------------------

TEST(RealtimeReceivedEvents, KindsByType) {
    struct Case {
        const char* json;
        R::Received kind;
    };
    for (const Case& c : {
             Case{R"({"type": "session.started"})", R::Received::SessionStarted},
             Case{R"({"type": "session.input_transcript.delta"})",
                  R::Received::InputTranscriptDelta},
             Case{R"({"type": "session.output_transcript.delta"})",
                  R::Received::OutputTranscriptDelta},
             Case{R"({"type": "session.output_audio.delta"})", R::Received::OutputAudioDelta},
             Case{R"({"type": "decision.event"})", R::Received::Decision},
             Case{R"({"type": "session.delegation.created"})", R::Received::DelegationCreated},
             Case{R"({"type": "response.event"})", R::Received::ResponseEvent},
             Case{R"({"type": "error"})", R::Received::Error},
             Case{R"({"type": "session.closed"})", R::Received::SessionClosed},
             Case{R"({"type": "session.updated"})", R::Received::Other},
             Case{R"({"type": 7})", R::Received::Other},
             Case{R"({})", R::Received::Other},
         }) {
        EXPECT_EQ(R::kindOf(test::jsonObject(c.json)), c.kind) << c.json;
    }
}

TEST(RealtimeReceivedEvents, TranscriptDeltasTolerateMissingMembers) {
    const auto full = R::readInputTranscriptDelta(test::jsonObject(
        R"({"type": "session.input_transcript.delta", "delta": "open ", "event_id": "ev_1"})"));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->delta, QStringLiteral("open "));
    EXPECT_EQ(full->eventId, QStringLiteral("ev_1"));

    // No delta counts as an empty one; no id still updates the transcript.
    const auto bare = R::readInputTranscriptDelta(
        test::jsonObject(R"({"type": "session.input_transcript.delta"})"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->delta, QString());
    EXPECT_FALSE(bare->eventId);

    const auto output = R::readOutputTranscriptDelta(test::jsonObject(
        R"({"type": "session.output_transcript.delta", "delta": "Sure", "event_id": 5})"));
    ASSERT_TRUE(output);
    EXPECT_EQ(output->delta, QStringLiteral("Sure"));
    EXPECT_FALSE(output->eventId);

    EXPECT_FALSE(R::readInputTranscriptDelta(
        test::jsonObject(R"({"type": "session.output_transcript.delta"})")));
}

TEST(RealtimeReceivedEvents, AudioDeltaDecodesStrictBase64) {
    const QByteArray pcm("\x01\x00\xff\x7f", 4);
    QJsonObject event{{QStringLiteral("type"), QStringLiteral("session.output_audio.delta")},
                      {QStringLiteral("delta"), QString::fromLatin1(pcm.toBase64())}};
    const auto audio = R::readOutputAudioDelta(event);
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->pcm, pcm);

    for (const QJsonValue& bad : {QJsonValue(QStringLiteral("not base64!")), QJsonValue(12),
                                  QJsonValue(QStringLiteral("AQ\u00e9="))}) {
        event.insert(QStringLiteral("delta"), bad);
        EXPECT_FALSE(R::readOutputAudioDelta(event)) << Json::compact(event).toStdString();
    }
}

TEST(RealtimeReceivedEvents, DecisionsAreReadOnlyForTheUsersWords) {
    const auto read = R::readDecision(test::jsonObject(R"({
        "type": "decision.event",
        "source_event_type": "session.input_transcript.delta",
        "source_event_id": "ev_9",
        "event": {"decision": {"answers": [
            {"name": "ready", "probability": 0.9},
            {"name": "app", "choice": "Files", "confidence": 0.86},
            {"probability": 1},
            "garbage",
            {"name": "stop", "probability": "high"}
        ]}}})"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->sourceEventId, QStringLiteral("ev_9"));
    ASSERT_EQ(read->answers.size(), 3); // the nameless answer and the string are skipped
    EXPECT_EQ(read->answers[0].name, QStringLiteral("ready"));
    EXPECT_EQ(read->answers[0].probability, 0.9);
    EXPECT_FALSE(read->answers[0].choice);
    EXPECT_EQ(read->answers[1].choice, QStringLiteral("Files"));
    EXPECT_EQ(read->answers[1].confidence, 0.86);
    EXPECT_FALSE(read->answers[2].probability); // mistyped reads as absent

    for (const char* json : {
             R"({"type": "decision.event", "source_event_type": "session.output_transcript.delta",
                 "event": {"decision": {"answers": []}}})",
             R"({"type": "decision.event", "event": {"decision": {"answers": []}}})",
             R"({"type": "decision.event", "source_event_type": "session.input_transcript.delta",
                 "event": {"decision": {"answers": {}}}})",
             R"({"type": "decision.event", "source_event_type": "session.input_transcript.delta",
                 "event": "decision"})",
         }) {
        EXPECT_FALSE(R::readDecision(test::jsonObject(json))) << json;
    }
}

TEST(RealtimeReceivedEvents, SessionDelegationErrorAndClose) {
    const auto started = R::readSessionStarted(
        test::jsonObject(R"({"type": "session.started", "session": {"id": "s_1"}})"));
    ASSERT_TRUE(started);
    EXPECT_EQ(started->sessionId, QStringLiteral("s_1"));
    EXPECT_TRUE(R::readSessionStarted(test::jsonObject(R"({"type": "session.started"})")));

    const auto handed =
        R::readDelegationCreated(test::jsonObject(R"({"type": "session.delegation.created",
        "delegation": {"id": "del_1", "target": "client"}, "client_event_id": "ixo_4"})"));
    ASSERT_TRUE(handed);
    EXPECT_EQ(handed->id, QStringLiteral("del_1"));
    EXPECT_TRUE(handed->isClient());
    EXPECT_EQ(handed->clientEventId, QStringLiteral("ixo_4"));
    const auto backend = R::readDelegationCreated(test::jsonObject(
        R"({"type": "session.delegation.created", "delegation": {"id": "del_2", "target": "responses"}})"));
    ASSERT_TRUE(backend);
    EXPECT_FALSE(backend->isClient());
    EXPECT_FALSE(backend->clientEventId);
    EXPECT_FALSE(R::readDelegationCreated(test::jsonObject(
        R"({"type": "session.delegation.created", "delegation": {"target": "client"}})")));

    const auto relayed = R::readResponseEvent(
        test::jsonObject(R"({"type": "response.event", "delegation_id": "del_1",
        "event": {"type": "response.created"}})"));
    ASSERT_TRUE(relayed);
    EXPECT_EQ(relayed->delegationId, QStringLiteral("del_1"));
    EXPECT_EQ(R::backendKindOf(relayed->event), R::BackendEvent::Created);
    EXPECT_FALSE(
        R::readResponseEvent(test::jsonObject(R"({"type": "response.event", "event": {}})")));

    const auto error = R::readError(test::jsonObject(R"({"type": "error",
        "error": {"message": "Send the tool outputs first.", "code": "tool_outputs_required"}})"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, R::toolOutputsRequiredCode);
    EXPECT_EQ(error->message, QStringLiteral("Send the tool outputs first."));
    const auto bareError = R::readError(test::jsonObject(R"({"type": "error"})"));
    ASSERT_TRUE(bareError);
    EXPECT_FALSE(bareError->code);

    EXPECT_EQ(
        R::readSessionClosed(test::jsonObject(R"({"type": "session.closed", "reason": "idle"})"))
            ->reason,
        QStringLiteral("idle"));
    EXPECT_FALSE(R::readSessionClosed(test::jsonObject(R"({"type": "session.closed"})"))->reason);
}

TEST(RealtimeBackendEvents, OutputItemsAndOutcomesFromTheGoldenStream) {
    const QJsonArray stream = fixture(QStringLiteral("response-events.json")).toArray();
    ASSERT_EQ(stream.size(), 9);
    const auto at = [&](int i) { return stream.at(i).toObject(); };

    EXPECT_EQ(R::backendKindOf(at(0)), R::BackendEvent::Created);
    EXPECT_FALSE(R::readOutputItem(at(0)));

    const auto many = R::readOutputItem(at(1));
    ASSERT_TRUE(many && std::holds_alternative<R::ComputerCall>(*many));
    const auto& call = std::get<R::ComputerCall>(*many);
    EXPECT_EQ(call.callId, QStringLiteral("call_1"));
    EXPECT_EQ(call.actions.size(), 2);
    EXPECT_EQ(call.pendingSafetyChecks.size(), 2); // kept whole for acknowledging
    EXPECT_EQ(call.safetyMessages(), QStringList{QStringLiteral("Check the page.")});

    const auto single = R::readOutputItem(at(2));
    ASSERT_TRUE(single && std::holds_alternative<R::ComputerCall>(*single));
    const auto& one = std::get<R::ComputerCall>(*single);
    ASSERT_EQ(one.actions.size(), 1);
    EXPECT_EQ(one.actions.at(0).toObject().value(QStringLiteral("type")).toString(),
              QStringLiteral("screenshot"));
    EXPECT_TRUE(one.pendingSafetyChecks.isEmpty());

    const auto function = R::readOutputItem(at(3));
    ASSERT_TRUE(function && std::holds_alternative<R::FunctionCall>(*function));
    EXPECT_EQ(std::get<R::FunctionCall>(*function).name, QStringLiteral("open_app"));
    EXPECT_EQ(std::get<R::FunctionCall>(*function).arguments,
              QStringLiteral("{\"name\":\"Files\"}"));

    const auto message = R::readOutputItem(at(4));
    ASSERT_TRUE(message && std::holds_alternative<R::AssistantMessage>(*message));
    EXPECT_EQ(std::get<R::AssistantMessage>(*message).content.size(), 2);
    EXPECT_EQ(std::get<R::AssistantMessage>(*message).text(), QStringLiteral("Opened Files."));

    EXPECT_EQ(R::completedServiceTier(at(5)), QStringLiteral("priority"));
    EXPECT_EQ(R::failureMessage(at(6)), QStringLiteral("The model failed."));
    EXPECT_EQ(R::incompleteReason(at(7)), QStringLiteral("max_output_tokens"));
    EXPECT_EQ(R::failureMessage(at(8)), QStringLiteral("Bad request."));
    EXPECT_FALSE(R::failureMessage(at(5)));
}

TEST(RealtimeBackendEvents, DamagedCallsAreNotRead) {
    for (
        const char* json : {
            R"({"type": "response.output_item.done"})",
            R"({"type": "response.output_item.done", "item": {"type": "computer_call"}})",
            R"({"type": "response.output_item.done", "item": {"type": "function_call", "call_id": "c"}})",
            R"({"type": "response.output_item.done", "item": {"type": "reasoning", "id": "r"}})",
            R"({"type": "response.completed", "item": {"type": "message", "content": []}})",
        }) {
        EXPECT_FALSE(R::readOutputItem(test::jsonObject(json))) << json;
    }
}

// ---- Bounds on received texts -----------------------------------------------------------------

// What a frame of many megabytes leaves behind: each text cut to the bound of its member, at
// a character boundary, fast enough for the main thread.
TEST(RealtimeReceivedEvents, HugeTextsAreCutToTheBoundOfTheirMember) {
    const qsizetype huge = 6 * 1000 * 1000;
    const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7");
    // A text whose bound falls on the first of many flags.
    const QString beforeFlags(R::maxSpokenText - 1, QLatin1Char('y'));
    QString flags;
    for (int i = 0; i < 100; ++i)
        flags += flag;
    struct Case {
        const char* name;
        QByteArray frame;
        std::function<QString(const QJsonObject&)> text;
        QString expected;
    };
    const auto json = [](const QJsonObject& object) {
        return QJsonDocument(object).toJson(QJsonDocument::Compact);
    };
    const auto item = [](const QJsonObject& item) {
        return QJsonObject{
            {"type", "response.event"},
            {"delegation_id", "task_1"},
            {"event", QJsonObject{{"type", "response.output_item.done"}, {"item", item}}}};
    };
    const auto ofItem = [](const QJsonObject& event) {
        return event["event"].toObject()["item"].toObject();
    };
    const QString xs(huge, QLatin1Char('x'));
    const QList<Case> cases{
        {"a user transcript piece",
         json({{"type", "session.input_transcript.delta"}, {"delta", xs}}),
         [](const QJsonObject& e) { return R::readInputTranscriptDelta(e)->delta; },
         QString(R::maxSpokenText, QLatin1Char('x'))},
        {"the voice model's words, flags at the cut",
         json({{"type", "session.output_transcript.delta"}, {"delta", beforeFlags + flags + xs}}),
         [](const QJsonObject& e) { return R::readOutputTranscriptDelta(e)->delta; },
         beforeFlags + flag},
        {"an assistant message",
         json(item({{"type", "message"},
                    {"content", QJsonArray{QJsonObject{{"type", "output_text"}, {"text", xs}}}}})),
         [&](const QJsonObject& e) {
             return std::get<R::AssistantMessage>(*R::readOutputItem(e["event"].toObject())).text();
         },
         QString(R::maxSpokenText, QLatin1Char('x'))},
        {"a function call's arguments",
         json(item({{"type", "function_call"},
                    {"call_id", "c1"},
                    {"name", "remember"},
                    {"arguments", QStringLiteral("{\"fact\":\"") + xs + QStringLiteral("\"}")}})),
         [&](const QJsonObject& e) { return ofItem(e)["arguments"].toString(); },
         QStringLiteral("{\"fact\":\"") + QString(R::maxArgumentsText - 9, QLatin1Char('x'))},
        {"an error message",
         json({{"type", "error"}, {"error", QJsonObject{{"message", xs}, {"code", xs}}}}),
         [](const QJsonObject& e) { return R::readError(e)->message.value_or(QString()); },
         QString(R::maxErrorText, QLatin1Char('x'))},
        {"an error code",
         json({{"type", "error"}, {"error", QJsonObject{{"message", "m"}, {"code", xs}}}}),
         [](const QJsonObject& e) { return R::readError(e)->code.value_or(QString()); },
         QString(R::maxNameText, QLatin1Char('x'))},
        {"a task's failure",
         json(QJsonObject{
             {"type", "response.event"},
             {"delegation_id", "task_1"},
             {"event",
              QJsonObject{{"type", "response.failed"},
                          {"response", QJsonObject{{"error", QJsonObject{{"message", xs}}}}}}}}),
         [](const QJsonObject& e) {
             return R::failureMessage(e["event"].toObject()).value_or(QString());
         },
         QString(R::maxErrorText, QLatin1Char('x'))},
        {"the text of a type action, too long to type",
         json(item({{"type", "computer_call"},
                    {"call_id", "c2"},
                    {"actions", QJsonArray{QJsonObject{{"type", "type"}, {"text", xs}}}}})),
         [&](const QJsonObject& e) {
             return ofItem(e)["actions"].toArray()[0].toObject()["text"].toString();
         },
         QString(R::maxTypedActionText, QLatin1Char('x'))},
        {"the text of a type action, whole up to what is typed",
         json(item({{"type", "computer_call"},
                    {"call_id", "c3"},
                    {"action", QJsonObject{{"type", "type"}, {"text", xs.left(90000)}}}})),
         [&](const QJsonObject& e) { return ofItem(e)["action"].toObject()["text"].toString(); },
         QString(90000, QLatin1Char('x'))},
        {"a member nobody reads", json({{"type", "something.new"}, {"detail", xs}}),
         [](const QJsonObject& e) { return e["detail"].toString(); },
         QString(R::maxOtherText, QLatin1Char('x'))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer timer;
        timer.start();
        const std::optional<QJsonObject> parsed = Json::parseObject(c.frame);
        ASSERT_TRUE(parsed);
        const QJsonObject bounded = R::bounded(*parsed);
        const QString text = c.text(bounded);
        // Generous: a few milliseconds on a quiet machine, never the seconds it took before.
        EXPECT_LT(timer.elapsed(), 1000);
        EXPECT_EQ(text.size(), c.expected.size());
        EXPECT_TRUE(text == c.expected);
    }
}

TEST(RealtimeReceivedEvents, BoundsLeaveOrdinaryEventsAndReplyAudioAlone) {
    const QJsonObject ordinary =
        test::jsonObject(R"({"type":"decision.event","source_event_id":"w1",
        "event":{"decision":{"answers":[{"name":"instant","choice":"new_tab","confidence":0.9}]}},
        "list":[1,true,null,"x"]})");
    EXPECT_EQ(R::bounded(ordinary), ordinary);

    // Reply audio never reaches the conversation's thread; its base64 is not cut.
    const QJsonObject audio{{"type", "session.output_audio.delta"},
                            {"delta", QString(100000, QLatin1Char('A'))}};
    EXPECT_EQ(R::bounded(audio), audio);

    // A member with an absurd name is left out.
    const QString longName(R::maxMemberNameText + 1, QLatin1Char('k'));
    const QJsonObject named{{"type", "x"}, {longName, 1}};
    EXPECT_EQ(R::bounded(named), (QJsonObject{{"type", "x"}}));
}

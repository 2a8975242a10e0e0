// The OpenAI computer session: the request bodies it builds, how it reads replies (hostile
// ones too), and a run over HTTP on loopback through the relay.
#include "agent/OpenAIComputerSession.h"

#include "agent/AnswerReplay.h"
#include "agent/SessionHarness.h"
#include "support/GoldenJson.h"
#include "support/LogFile.h"

#include <QJsonDocument>
#include <QSet>

namespace ixo {
namespace {

using test::FakeBackend;
using test::FakeRelay;
using test::frame;
using test::turnOf;

QJsonObject output(const QJsonArray& items, const QJsonObject& more = {}) {
    QJsonObject reply = more;
    reply.insert("output", items);
    return reply;
}

QJsonObject computerCall(const QString& id, const QJsonArray& actions,
                         const QJsonArray& checks = {}) {
    QJsonObject call{{"type", "computer_call"}, {"call_id", id}, {"actions", actions}};
    if (!checks.isEmpty()) call.insert("pending_safety_checks", checks);
    return call;
}

QJsonObject functionCall(const QString& id, const QString& name, const QJsonValue& arguments) {
    return {{"type", "function_call"}, {"call_id", id}, {"name", name}, {"arguments", arguments}};
}

QJsonObject message(const QJsonArray& texts) {
    QJsonArray content;
    for (const QJsonValue& text : texts)
        content.append(QJsonObject{{"type", "output_text"}, {"text", text}});
    return {{"type", "message"}, {"role", "assistant"}, {"content", content}};
}

const QJsonObject click{{"type", "click"}, {"button", "left"}, {"x", 120}, {"y", 48}};
const QJsonObject typing{{"type", "type"}, {"text", "hello"}};

class OpenAIComputerSessionTest : public ::testing::Test {
protected:
    OpenAIComputerSession make(const QString& tier = "priority") {
        return OpenAIComputerSession(backend.relay, "gpt-6.1-sol", "Operate the computer.",
                                     test::functionTools(), "medium", tier);
    }
    QJsonObject lastBody() const {
        return backend.posts.isEmpty() ? QJsonObject() : backend.posts.last().body;
    }
    QJsonArray lastInput() const { return lastBody().value("input").toArray(); }

    test::ScriptedRelay backend;
};

TEST_F(OpenAIComputerSessionTest, FirstTurnSendsTheTaskAndTheScreenshot) {
    OpenAIComputerSession session = make();
    EXPECT_EQ(session.model(), "gpt-6.1-sol");
    EXPECT_EQ(session.screenshotWidth(), 1600);
    EXPECT_FALSE(session.seesAfterTools());

    turnOf(session, "Open the calendar", frame("SCREEN1"));
    ASSERT_EQ(backend.posts.size(), 1);
    EXPECT_EQ(backend.posts[0].path, "v1/responses");
    EXPECT_TRUE(backend.posts[0].headers.isEmpty());
    EXPECT_TRUE(test::matchesGoldenJson(lastBody(), "agent/openai-first-turn.json"));
}

TEST_F(OpenAIComputerSessionTest, ContinuedTurnAnswersEachCallInTheRepliesOrder) {
    OpenAIComputerSession session = make();
    backend.reply(output({message({"Opening it."}), computerCall("call-c", {click, typing}),
                          functionCall("call-f", "open_app", R"({"name":"Calendar"})")},
                         {{"id", "resp-1"}}));
    const AgentTurn first = turnOf(session, "Open the calendar", frame("SCREEN1"));
    EXPECT_EQ(test::describe(first.calls),
              test::describe({AgentCall::act("call-c", {click, typing}),
                              AgentCall::function("call-f", "open_app", {{"name", "Calendar"}})}));
    EXPECT_EQ(first.message, "Opening it.");

    turnOf(session, std::nullopt, std::nullopt,
           {test::result(std::nullopt, frame("SCREEN2")),
            test::result(R"({"ok":true,"app":"Calendar"})")});
    EXPECT_TRUE(test::matchesGoldenJson(lastBody(), "agent/openai-continued-turn.json"));
}

TEST_F(OpenAIComputerSessionTest, ResultsWithoutScreenshotsOrTextAndCallsNeverRun) {
    OpenAIComputerSession session = make("default");
    backend.reply(output({computerCall("c1", {click}), functionCall("f1", "open_app", "{}"),
                          functionCall("f2", "remember", "{}"), computerCall("c2", {typing})},
                         {{"id", "resp-1"}}));
    turnOf(session, "Do it"); // no screenshot yet
    // Three results for four calls; the function's screenshot is not for this model.
    backend.reply(output({computerCall("c3", {click})}, {{"id", "resp-2"}}));
    turnOf(session, std::nullopt, std::nullopt,
           {test::result(), test::result(std::nullopt, std::nullopt, true),
            test::result(std::nullopt, frame("TOOLSHOT"))});
    EXPECT_TRUE(test::matchesGoldenJson(lastBody(), "agent/openai-results.json"));

    // A later computer call without a screenshot is answered with the newest one sent.
    backend.reply(output({computerCall("c4", {click})}, {{"id", "resp-3"}}));
    turnOf(session, std::nullopt, std::nullopt, {test::result(std::nullopt, frame("SHOT3"))});
    turnOf(session, std::nullopt, std::nullopt, {test::result("Clicked.")});
    const QJsonObject answer = lastInput().at(0).toObject();
    EXPECT_EQ(answer.value("call_id").toString(), "c4");
    EXPECT_EQ(answer.value("output").toObject().value("image_url").toString(),
              "data:image/jpeg;base64,SHOT3");
    EXPECT_EQ(lastInput().size(), 1) << "no user message without words or a screenshot";
}

TEST_F(OpenAIComputerSessionTest, FunctionOutputsAreTheResultsTextOrOk) {
    struct Case {
        AgentResult result;
        QString output;
    };
    const QList<Case> cases = {
        {test::result(R"({"ok":true,"opened":"Files"})"), R"({"ok":true,"opened":"Files"})"},
        {test::result("Permission denied", std::nullopt, true), "Permission denied"},
        {test::result(""), ""},
        {test::result(), R"({"ok":true})"},
        {test::result(std::nullopt, std::nullopt, true), R"({"ok":false})"},
    };
    for (const Case& c : cases) {
        OpenAIComputerSession session = make();
        backend.reply(output({functionCall("f", "open_app", "{}")}));
        turnOf(session, "Go");
        turnOf(session, std::nullopt, std::nullopt, {c.result});
        const QJsonObject item = lastInput().at(0).toObject();
        EXPECT_EQ(item.value("type").toString(), "function_call_output");
        EXPECT_EQ(item.value("output").toString(), c.output);
    }
}

TEST_F(OpenAIComputerSessionTest, SafetyChecksNeedApprovalAndAreAcknowledgedOnlyWhenDone) {
    const QJsonArray checks{
        QJsonObject{{"id", "sc-1"}, {"code", "malicious_instructions"}, {"message", "A"}},
        QJsonObject{{"id", "sc-2"}, {"code", "sensitive_domain"}, {"message", "B"}}};
    const QJsonArray silent{QJsonObject{{"id", "sc-3"}, {"code", "irrelevant_domain"}},
                            QJsonObject{{"id", "sc-4"}, {"message", 7}}};
    OpenAIComputerSession session = make();
    backend.reply(output({computerCall("c1", {click}, checks), computerCall("c2", {click}, silent),
                          computerCall("c3", {click})}));
    const AgentTurn turn = turnOf(session, "Pay the bill", frame("S1"));
    ASSERT_EQ(turn.calls.size(), 3);
    EXPECT_EQ(turn.calls[0].safety, "A B");
    EXPECT_EQ(turn.calls[1].safety, "This step needs your approval.");
    EXPECT_FALSE(turn.calls[2].safety.has_value());

    // The first was approved and done, the second refused.
    turnOf(session, std::nullopt, std::nullopt,
           {test::result(std::nullopt, frame("S2")),
            test::result("The user declined.", std::nullopt, true), test::result()});
    EXPECT_TRUE(test::matchesGoldenJson(lastBody(), "agent/openai-safety.json"));
}

TEST_F(OpenAIComputerSessionTest, TheTierIsAskedForOnlyWhenItIsAFastOne) {
    const QList<std::pair<QString, std::optional<QString>>> cases = {
        {"priority", "priority"}, {"ultrafast", "ultrafast"}, {"default", std::nullopt},
        {"flex", std::nullopt},   {"", std::nullopt},         {"Priority", std::nullopt},
    };
    for (const auto& [tier, sent] : cases) {
        OpenAIComputerSession session = make(tier);
        turnOf(session, "Go");
        const QJsonValue value = lastBody().value("service_tier");
        if (sent)
            EXPECT_EQ(value.toString(), *sent) << tier.toStdString();
        else
            EXPECT_TRUE(value.isUndefined()) << tier.toStdString();
    }
}

TEST_F(OpenAIComputerSessionTest, UserMessages) {
    OpenAIComputerSession session = make();
    turnOf(session, "", std::nullopt);
    EXPECT_EQ(lastInput(), (QJsonArray{QJsonObject{{"role", "user"}, {"content", QJsonArray()}}}));
    turnOf(session, std::nullopt, frame("ONLY"));
    EXPECT_EQ(lastInput(),
              (QJsonArray{QJsonObject{
                  {"role", "user"},
                  {"content", QJsonArray{QJsonObject{{"type", "input_image"},
                                                     {"image_url", "data:image/jpeg;base64,ONLY"},
                                                     {"detail", "original"}}}}}}));
    turnOf(session);
    EXPECT_EQ(lastInput(), QJsonArray()) << "neither words nor a screenshot: no message";
}

TEST_F(OpenAIComputerSessionTest, RepliesAreReadLeniently) {
    struct Case {
        const char* what;
        QJsonObject reply;
        QList<AgentCall> calls = {};
        QString message = {};
        QString note = {};
    };
    const QList<Case> cases = {
        {"several text parts",
         output({message({"  Done.", "The file", "is saved.\n"})}),
         {},
         "Done. The file is saved."},
        {"texts of two messages", output({message({"One"}), message({"two"})}), {}, "One two"},
        {"parts that are not texts",
         output({QJsonObject{
             {"type", "message"},
             {"content", QJsonArray{QJsonObject{{"text", 5}}, QJsonObject{{"type", "refusal"}},
                                    "loose", QJsonObject{{"text", "kept"}}}}}}),
         {},
         "kept"},
        {"message content that is no list",
         output({QJsonObject{{"type", "message"}, {"content", "words"}}}),
         {},
         ""},
        {"no output", QJsonObject{{"id", "r"}}, {}, ""},
        {"output that is no list", QJsonObject{{"output", "oops"}}, {}, ""},
        {"output items that are no objects",
         output({1, "two", QJsonArray{}, QJsonValue::Null}),
         {},
         ""},
        {"unknown and missing types",
         output({QJsonObject{{"type", "reasoning"}, {"summary", QJsonArray{}}},
                 QJsonObject{{"call_id", "x"}}, QJsonObject{{"type", 3}}}),
         {},
         ""},
        {"actions before action",
         output({QJsonObject{{"type", "computer_call"},
                             {"call_id", "c"},
                             {"actions", QJsonArray{click}},
                             {"action", typing}}}),
         {AgentCall::act("c", {click})}},
        {"action when actions are empty",
         output({QJsonObject{{"type", "computer_call"},
                             {"call_id", "c"},
                             {"actions", QJsonArray{}},
                             {"action", typing}}}),
         {AgentCall::act("c", {typing})}},
        {"action alone",
         output({QJsonObject{{"type", "computer_call"}, {"action", typing}}}),
         {AgentCall::act("", {typing})}},
        {"actions that are not objects",
         output({QJsonObject{{"type", "computer_call"},
                             {"call_id", "c"},
                             {"actions", QJsonArray{"click", 4, click}}}}),
         {AgentCall::act("c", {click})}},
        {"a computer call without any action",
         output({QJsonObject{{"type", "computer_call"}, {"call_id", "c"}, {"action", "click"}}}),
         {AgentCall::act("c", {})}},
        {"checks that are no list",
         output({QJsonObject{{"type", "computer_call"},
                             {"call_id", "c"},
                             {"actions", QJsonArray{click}},
                             {"pending_safety_checks", "yes"}}}),
         {AgentCall::act("c", {click})}},
        {"function arguments as an object, bad text and a number",
         output({functionCall("f1", "open_app", QJsonObject{{"name", "Files"}}),
                 functionCall("f2", "open_app", R"({"name": "Fil)"),
                 functionCall("f3", "open_app", 12)}),
         {AgentCall::function("f1", "open_app", {{"name", "Files"}}),
          AgentCall::function("f2", "open_app", {}), AgentCall::function("f3", "open_app", {})}},
        {"ids and names of the wrong type",
         output({QJsonObject{{"type", "function_call"}, {"call_id", 42}, {"name", true}}}),
         {AgentCall::function("", "", {})}},
        {"the tier served", QJsonObject{{"service_tier", "priority"}}, {}, "", " · priority tier"},
        {"a tier that is no text", QJsonObject{{"service_tier", 1}}, {}, "", ""},
    };
    for (const Case& c : cases) {
        OpenAIComputerSession session = make();
        backend.reply(c.reply);
        const AgentTurn turn = turnOf(session, "Go");
        EXPECT_EQ(test::describe(turn.calls), test::describe(c.calls)) << c.what;
        EXPECT_EQ(turn.message, c.message) << c.what;
        EXPECT_EQ(turn.note, c.note) << c.what;
    }
}

TEST_F(OpenAIComputerSessionTest, TheResponseIdChainsRequestsUntilAReplyHasNone) {
    OpenAIComputerSession session = make();
    backend.reply(output({}, {{"id", "resp-1"}}));
    backend.reply(output({}, {{"id", 99}}));
    backend.reply(output({}, {{"id", "resp-3"}}));
    turnOf(session, "Go");
    EXPECT_FALSE(lastBody().contains("previous_response_id"));
    turnOf(session, "More");
    EXPECT_EQ(lastBody().value("previous_response_id").toString(), "resp-1");
    turnOf(session, "More");
    EXPECT_FALSE(lastBody().contains("previous_response_id"));
    turnOf(session, "More");
    EXPECT_EQ(lastBody().value("previous_response_id").toString(), "resp-3");
}

TEST_F(OpenAIComputerSessionTest, AFailedPostKeepsTheConversationAndItsPendingCalls) {
    OpenAIComputerSession session = make();
    backend.reply(output({computerCall("c1", {click})}, {{"id", "resp-1"}}));
    turnOf(session, "Go", frame("S1"));
    backend.fail(IxoRelay::APIError("Overloaded", QStringLiteral("overloaded")));
    const auto failed = test::finish(
        session.send(std::nullopt, std::nullopt, {test::result(std::nullopt, frame("S2"))}));
    ASSERT_TRUE(failed.apiError().has_value()) << failed.what();
    EXPECT_EQ(failed.apiError()->message, "Overloaded");
    EXPECT_EQ(failed.apiError()->code, "overloaded");

    // Sent again without a screenshot: the one of the failed request is the newest.
    turnOf(session, std::nullopt, std::nullopt, {test::result()});
    EXPECT_EQ(lastBody().value("previous_response_id").toString(), "resp-1");
    const QJsonObject answer = lastInput().at(0).toObject();
    EXPECT_EQ(answer.value("call_id").toString(), "c1");
    EXPECT_EQ(answer.value("output").toObject().value("image_url").toString(),
              "data:image/jpeg;base64,S2");
}

// An answer with too many calls, or a call with too many actions, is shortened to what is
// carried out; the server's copy can't be, so the next request starts over from the response
// before it, with the shortened answer, the outputs of the calls kept and one note on the rest.
TEST_F(OpenAIComputerSessionTest, AnAnswerPastTheBoundsIsReplayedShortened) {
    const qsizetype most = AgentTurn::maxCalls;
    QJsonArray moves;
    for (int i = 0; i < 2000; ++i)
        moves.append(QJsonObject{{"type", "move"}, {"x", i % 100}, {"y", 5}});
    struct Case {
        const char* what;
        int calls;
        QJsonArray firstActions;
        QStringList notes;
    };
    const Case cases[] = {
        {"too many calls", 30000, QJsonArray{click}, {refusedNote(30000 - most)}},
        {"too many actions", 1, moves, {cutActionsNote(2000)}},
        {"both", 30, moves, {refusedNote(30 - most), cutActionsNote(2000)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        backend.posts.clear();
        OpenAIComputerSession session = make();
        backend.reply(output({computerCall("c0", {click})}, {{"id", "resp-1"}}));
        turnOf(session, "Go", frame("S1"));
        QJsonArray items{message({"Working."})};
        for (int i = 0; i < c.calls; ++i)
            items.append(computerCall(QStringLiteral("c%1").arg(i + 1),
                                      i == 0 ? c.firstActions : QJsonArray{click}));
        backend.reply(output(items, {{"id", "resp-2"}}));
        const AgentTurn big =
            turnOf(session, std::nullopt, std::nullopt, {test::result(std::nullopt, frame("S2"))});
        const QJsonArray before = lastInput();
        const qsizetype kept = std::min<qsizetype>(c.calls, most);
        ASSERT_EQ(big.calls.size(), kept);
        EXPECT_EQ(big.refused, c.calls - kept);
        EXPECT_EQ(big.calls[0].actions.size(), std::min<qsizetype>(c.firstActions.size(), 100));

        QList<AgentResult> results(kept, test::result());
        results.last() = test::result(std::nullopt, frame("S3"));
        turnOf(session, std::nullopt, std::nullopt, results);
        EXPECT_EQ(lastBody().value("previous_response_id").toString(), "resp-1")
            << "the response before the shortened one";
        const QJsonArray input = lastInput();
        // The last request's input, the answer's message and calls kept, their outputs, a note.
        ASSERT_EQ(input.size(), before.size() + 1 + kept + kept + 1);
        for (qsizetype i = 0; i < before.size(); ++i)
            EXPECT_EQ(input.at(i), before.at(i));
        EXPECT_EQ(input.at(before.size()), message({"Working."}));
        const QJsonObject first = input.at(before.size() + 1).toObject();
        EXPECT_EQ(first.value("call_id"), "c1");
        EXPECT_EQ(first.value("actions").toArray().size(),
                  std::min<qsizetype>(c.firstActions.size(), 100));
        for (qsizetype k = 0; k < kept; ++k) {
            const QJsonObject answer = input.at(before.size() + 1 + kept + k).toObject();
            EXPECT_EQ(answer.value("type"), "computer_call_output");
            EXPECT_EQ(answer.value("call_id").toString(), QStringLiteral("c%1").arg(k + 1));
        }
        QStringList notes;
        for (const QJsonValue& part : input.last().toObject().value("content").toArray())
            notes << part.toObject().value("text").toString();
        EXPECT_EQ(notes, c.notes);
        EXPECT_LT(QJsonDocument(lastBody()).toJson(QJsonDocument::Compact).size(), 64 * 1024);

        // And after it the chain goes on from the answer to it.
        turnOf(session, "More");
        EXPECT_FALSE(lastBody().contains("previous_response_id")) << "the reply had no id";
    }
}

// Answers that keep asking for too much: each request starts over before the first of them,
// what it sends again stays under its bound however long this goes on (the oldest answers go
// first, the newest stays), every call sent again goes with its output, the user's words are
// not lost with the answers that go, each answer's cut of actions is logged once, and the
// first ordinary answer ends it all.
TEST_F(OpenAIComputerSessionTest, HostileAnswersInARowKeepTheRequestBounded) {
    const qsizetype most = AgentTurn::maxCalls;
    const qsizetype screenBytes = 16 * 1024;
    const QString cutLine = QStringLiteral("computer call(s) of an answer asked for more than");
    QJsonArray moves;
    for (int i = 0; i < 2000; ++i)
        moves.append(QJsonObject{{"type", "move"}, {"x", i % 100}, {"y", 5}});

    OpenAIComputerSession session = make();
    backend.reply(output({computerCall("c0", {click})}, {{"id", "resp-0"}}));
    turnOf(session, "Go", frame("S0"));
    QList<AgentResult> results{test::result(std::nullopt, frame("S1"))};
    for (int n = 1; n <= 40; ++n) {
        SCOPED_TRACE(n);
        QJsonArray items{message({"Working."})};
        for (int i = 0; i < 30; ++i)
            items.append(computerCall(QStringLiteral("t%1-%2").arg(n).arg(i),
                                      i < 2 ? moves : QJsonArray{click}));
        backend.reply(output(items, {{"id", QStringLiteral("resp-%1").arg(n)}}));
        const qsizetype logged = test::logText().count(cutLine);
        const std::optional<QString> said =
            n == 12 ? std::optional<QString>("Save it as notes.txt") : std::nullopt;
        const AgentTurn turn = turnOf(session, said, std::nullopt, results);
        ASSERT_EQ(turn.calls.size(), most);
        EXPECT_EQ(test::logText().count(cutLine) - logged, 1) << "one line for the answer";
        results.clear();
        for (qsizetype k = 0; k < most; ++k)
            results << test::result(std::nullopt,
                                    frame(QByteArray(screenBytes, char('a' + (n + k) % 26))));
        if (n == 1) continue;

        const QJsonObject body = lastBody();
        EXPECT_EQ(body.value("previous_response_id").toString(), "resp-0");
        const qsizetype size = QJsonDocument(body).toJson(QJsonDocument::Compact).size();
        // What is sent again, and one answer with what answers it.
        EXPECT_LE(size, AnswerReplay::maxBytes + 2 * most * (screenBytes + 1024));
        QSet<QString> calls, outputs;
        QStringList words;
        for (const QJsonValue& value : body.value("input").toArray()) {
            const QJsonObject item = value.toObject();
            const QString type = item.value("type").toString();
            if (type == "computer_call") calls.insert(item.value("call_id").toString());
            if (type == "computer_call_output") outputs.insert(item.value("call_id").toString());
            for (const QJsonValue& part : item.value("content").toArray())
                words << part.toObject().value("text").toString();
        }
        EXPECT_TRUE(outputs.contains(calls)) << "every call sent again has its output";
        if (n > 12) {
            EXPECT_TRUE(words.contains("Save it as notes.txt"));
        }
    }

    // An ordinary answer: the conversation goes on after it with what is new alone.
    backend.reply(output({computerCall("calm", {click})}, {{"id", "resp-calm"}}));
    turnOf(session, std::nullopt, std::nullopt, results);
    EXPECT_EQ(lastBody().value("previous_response_id").toString(), "resp-0");
    backend.reply(output({message({"Done."})}, {{"id", "resp-end"}}));
    EXPECT_EQ(turnOf(session, std::nullopt, std::nullopt, {test::result()}).message, "Done.");
    EXPECT_EQ(lastBody().value("previous_response_id").toString(), "resp-calm");
    ASSERT_EQ(lastInput().size(), 1);
    EXPECT_EQ(lastInput().at(0).toObject().value("call_id").toString(), "calm");
}

TEST(OpenAIComputerSessionOnLoopback, TurnsTravelThroughTheRelay) {
    test::LoopbackRelay env;
    ASSERT_TRUE(env.signedIn);
    OpenAIComputerSession session(env.relay, "gpt-6.1-sol", "Operate the computer.",
                                  test::functionTools(), "low", "ultrafast");
    env.fake.enqueue(FakeRelay::openAI, output({computerCall("c1", {click})},
                                               {{"id", "resp-1"}, {"service_tier", "ultrafast"}}));
    // Cut off in the middle: unreadable, and the session stays where it was.
    env.fake.enqueue(FakeRelay::openAI,
                     FakeBackend::Reply::text(200, R"({"id":"resp-2","output":[{"type":"mess)",
                                              "application/json"));
    env.fake.enqueue(FakeRelay::openAI, output({message({"All done."})}, {{"id", "resp-3"}}));

    const AgentTurn first = turnOf(session, "Open the calendar", frame("S1"));
    EXPECT_EQ(test::describe(first.calls), test::describe({AgentCall::act("c1", {click})}));
    EXPECT_EQ(first.note, " · ultrafast tier");

    const auto cut = test::finish(
        session.send(std::nullopt, std::nullopt, {test::result(std::nullopt, frame("S2"))}));
    ASSERT_TRUE(cut.apiError().has_value()) << cut.what();
    EXPECT_EQ(cut.apiError()->message, "Unreadable reply from the model (HTTP 200)");

    const AgentTurn last =
        turnOf(session, std::nullopt, std::nullopt, {test::result(std::nullopt, frame("S3"))});
    EXPECT_TRUE(last.calls.isEmpty());
    EXPECT_EQ(last.message, "All done.");

    const QList<QJsonObject> bodies = env.fake.bodies(FakeRelay::openAI);
    ASSERT_EQ(bodies.size(), 3);
    EXPECT_EQ(bodies[0].value("service_tier").toString(), "ultrafast");
    EXPECT_FALSE(bodies[0].contains("previous_response_id"));
    for (int i : {1, 2}) {
        EXPECT_EQ(bodies[i].value("previous_response_id").toString(), "resp-1") << i;
        EXPECT_EQ(bodies[i].value("input").toArray().at(0).toObject().value("call_id"), "c1") << i;
    }
    EXPECT_EQ(env.fake.queued(FakeRelay::openAI), 0);
}

} // namespace
} // namespace ixo

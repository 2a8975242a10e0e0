// The Gemini computer session: request bodies, the computer functions in pixels, the replies
// it reads (hostile ones too), the thinking-level retry, and a run over HTTP on loopback.
#include "agent/GeminiComputerSession.h"

#include "agent/AnswerReplay.h"
#include "agent/SessionHarness.h"
#include "support/GoldenJson.h"

#include <QJsonDocument>
#include <QSet>

#include <limits>

namespace ixo {
namespace {

using test::describe;
using test::FakeBackend;
using test::FakeRelay;
using test::frame;
using test::turnOf;

QJsonObject call(const QString& id, const QString& name, const QJsonObject& arguments = {}) {
    return {{"type", "function_call"}, {"id", id}, {"name", name}, {"arguments", arguments}};
}

QJsonObject steps(const QJsonArray& list, const QString& id = "int-1") {
    return {{"id", id}, {"status", "requires_action"}, {"steps", list}};
}

QJsonObject said(const QString& text) {
    return {{"type", "model_output"},
            {"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", text}}}}};
}

QJsonObject record(const QJsonObject& fields) {
    return fields;
}

class GeminiComputerSessionTest : public ::testing::Test {
protected:
    GeminiComputerSession make(const QString& reasoning = "medium",
                               const QString& model = "gemini-3.5-pro") {
        return GeminiComputerSession(backend.relay, model, "Operate the computer.",
                                     test::functionTools(), reasoning);
    }
    QJsonObject lastBody() const {
        return backend.posts.isEmpty() ? QJsonObject() : backend.posts.last().body;
    }
    QJsonArray lastInput() const { return lastBody().value("input").toArray(); }

    test::ScriptedRelay backend;
};

TEST_F(GeminiComputerSessionTest, FirstTurnSendsTheTaskTheScreenshotAndTheTools) {
    GeminiComputerSession session = make();
    EXPECT_EQ(session.model(), "gemini-3.5-pro");
    EXPECT_EQ(session.screenshotWidth(), 1280);
    EXPECT_TRUE(session.seesAfterTools());

    backend.reply(steps({said("  Looking.\n"), call("c1", "click", {{"x", 500}, {"y", 500}})}));
    const AgentTurn turn = turnOf(session, "Open the calendar", frame("SCREEN1", 1280, 831));
    ASSERT_EQ(backend.posts.size(), 1);
    EXPECT_EQ(backend.posts[0].path, "v1/gemini/v1beta/interactions");
    EXPECT_TRUE(backend.posts[0].headers.isEmpty());
    EXPECT_TRUE(test::matchesGoldenJson(lastBody(), "agent/gemini-first-turn.json"));

    // 0.5 × 831 = 415.5, which rounds away from zero.
    EXPECT_EQ(turn.message, "Looking.");
    EXPECT_EQ(
        describe(turn.calls),
        describe({AgentCall::act(
            "c1", {record({{"type", "click"}, {"button", "left"}, {"x", 640}, {"y", 416}})})}));
}

TEST_F(GeminiComputerSessionTest, NothingToSendCarriesOn) {
    GeminiComputerSession session = make();
    const QJsonArray carryOn{QJsonObject{{"type", "text"}, {"text", "Carry on."}}};
    turnOf(session);
    EXPECT_EQ(lastInput(), carryOn);
    turnOf(session, "");
    EXPECT_EQ(lastInput(), carryOn) << "empty words are no words";
}

TEST_F(GeminiComputerSessionTest, ResultsAnswerEachCallWithNewInputAtTheEnd) {
    GeminiComputerSession session = make();
    backend.reply(steps({call("c1", "click", {{"x", 100}, {"y", 100}}),
                         call("c2", "type", {{"text", "hello"}, {"press_enter", true}}),
                         call("f1", "open_app", {{"name", "Files"}}),
                         call("f2", "remember", {{"fact", "x"}})},
                        "int-1"));
    turnOf(session, "Start", frame("S1", 1280, 800));
    // Only the second computer call brings a screenshot; the first tool answers with its
    // text, the second with no text at all.
    backend.reply(steps({call("c3", "click", {{"x", 500}, {"y", 500}})}, "int-2"));
    const AgentTurn next =
        turnOf(session, "Also check the mail", std::nullopt,
               {test::result(), test::result(std::nullopt, frame("S2", 1024, 640)),
                test::result(R"({"ok":true,"app":"Files"})"), test::result()});
    EXPECT_TRUE(test::matchesGoldenJson(lastBody(), "agent/gemini-continued-turn.json"));
    // Coordinates now read in the pixels of the screenshot that went with the results.
    EXPECT_EQ(
        describe(next.calls),
        describe({AgentCall::act(
            "c3", {record({{"type", "click"}, {"button", "left"}, {"x", 512}, {"y", 320}})})}));
}

// The vendor keeps an answer whole, and going on after one with thousands of calls would mean
// answering each: the next request starts over from the interaction before it with what was
// sent then, the shortened answer's steps, the results of the calls kept and one note on the
// rest. How many calls were asked for changes nothing of its size.
TEST_F(GeminiComputerSessionTest, CallsPastTheBoundStartTheNextRequestBeforeTheAnswer) {
    const qsizetype most = AgentTurn::maxCalls;
    for (const int asked : {30, 40000}) {
        SCOPED_TRACE(asked);
        backend.posts.clear();
        GeminiComputerSession session = make();
        backend.reply(steps({call("c0", "click", {{"x", 10}, {"y", 10}})}, "int-1"));
        turnOf(session, "Start", frame("S1", 1280, 800));
        QJsonArray many{said("Working.")};
        for (int i = 0; i < asked; ++i)
            many.append(call(QStringLiteral("c%1").arg(i + 1), "click", {{"x", 100}, {"y", 100}}));
        backend.reply(steps(many, "int-2"));
        const AgentTurn big = turnOf(session, std::nullopt, std::nullopt, {test::result()});
        const QJsonArray before = lastInput();
        ASSERT_EQ(big.calls.size(), most);
        EXPECT_EQ(big.refused, asked - most);

        backend.reply(steps({said("Fine.")}, "int-3"));
        QList<AgentResult> results(most, test::result());
        results.last() = test::result(std::nullopt, frame("S2", 1280, 800));
        turnOf(session, std::nullopt, std::nullopt, results);
        EXPECT_EQ(lastBody().value("previous_interaction_id").toString(), "int-1");
        const QJsonArray input = lastInput();
        ASSERT_EQ(input.size(), before.size() + 1 + most + most);
        for (qsizetype i = 0; i < before.size(); ++i)
            EXPECT_EQ(input.at(i), before.at(i));
        EXPECT_EQ(input.at(before.size()), said("Working."));
        for (qsizetype k = 0; k < most; ++k) {
            const QJsonObject kept = input.at(before.size() + 1 + k).toObject();
            EXPECT_EQ(kept.value("type").toString(), "function_call");
            EXPECT_EQ(kept.value("id").toString(), QStringLiteral("c%1").arg(k + 1));
            const QJsonObject answer = input.at(before.size() + 1 + most + k).toObject();
            EXPECT_EQ(answer.value("type").toString(), "function_result");
            EXPECT_EQ(answer.value("call_id").toString(), QStringLiteral("c%1").arg(k + 1));
        }
        const QJsonArray last = input.last().toObject().value("result").toArray();
        ASSERT_EQ(last.size(), 3);
        EXPECT_EQ(last.at(2).toObject().value("text").toString(), refusedNote(asked - most));
        EXPECT_LT(QJsonDocument(lastBody()).toJson(QJsonDocument::Compact).size(), 16 * 1024);

        // After an ordinary answer the chain goes on from it. A call carried out before is
        // not carried out again; one left out never ran, so it can be asked for again.
        backend.reply(
            steps({call("c5", "click"), call(QStringLiteral("c%1").arg(asked), "move")}, "int-4"));
        const AgentTurn again = turnOf(session, "More");
        EXPECT_EQ(lastBody().value("previous_interaction_id").toString(), "int-3");
        EXPECT_EQ(lastInput(), (QJsonArray{QJsonObject{{"type", "text"}, {"text", "More"}}}));
        ASSERT_EQ(again.calls.size(), 1);
        EXPECT_EQ(again.calls[0].id, QStringLiteral("c%1").arg(asked));
    }
}

// A reply without an id after a shortened answer: the next request goes on from the
// interaction before the shortened one, never from it, whose calls left out have no results.
TEST_F(GeminiComputerSessionTest, AReplyWithoutAnIdNeverGoesOnFromAShortenedAnswer) {
    GeminiComputerSession session = make();
    backend.reply(steps({call("c0", "click")}, "int-1"));
    turnOf(session, "Start");
    QJsonArray many;
    for (int i = 0; i < 30; ++i)
        many.append(call(QStringLiteral("c%1").arg(i + 1), "click"));
    backend.reply(steps(many, "int-2"));
    turnOf(session, std::nullopt, std::nullopt, {test::result()});
    backend.reply(QJsonObject{{"steps", QJsonArray{said("Fine.")}}});
    turnOf(session, std::nullopt, std::nullopt, QList<AgentResult>(AgentTurn::maxCalls));
    turnOf(session, "More");
    EXPECT_EQ(lastBody().value("previous_interaction_id").toString(), "int-1");
}

// Answers that keep asking for too much: what each request sends again stays under its bound
// however long it goes on, every call sent again goes with its result, the user's words are not
// lost with the answers that go, and the first ordinary answer ends it.
TEST_F(GeminiComputerSessionTest, HostileAnswersInARowKeepTheRequestBounded) {
    const qsizetype most = AgentTurn::maxCalls;
    const qsizetype screenBytes = 16 * 1024;
    GeminiComputerSession session = make();
    backend.reply(steps({call("c0", "click")}, "int-0"));
    turnOf(session, "Go", frame("S0", 1280, 800));
    QList<AgentResult> results{test::result()};
    for (int n = 1; n <= 40; ++n) {
        SCOPED_TRACE(n);
        QJsonArray many;
        for (int i = 0; i < 30; ++i)
            many.append(call(QStringLiteral("t%1-%2").arg(n).arg(i), "take_screenshot"));
        backend.reply(steps(many, QStringLiteral("int-%1").arg(n)));
        const std::optional<QString> words =
            n == 12 ? std::optional<QString>("Save it as notes.txt") : std::nullopt;
        const AgentTurn turn = turnOf(session, words, std::nullopt, results);
        ASSERT_EQ(turn.calls.size(), most);
        results.clear();
        for (qsizetype k = 0; k < most; ++k)
            results << test::result(
                std::nullopt, frame(QByteArray(screenBytes, char('a' + (n + k) % 26)), 1280, 800));
        if (n == 1) continue;

        const QJsonObject body = lastBody();
        EXPECT_EQ(body.value("previous_interaction_id").toString(), "int-0");
        const qsizetype size = QJsonDocument(body).toJson(QJsonDocument::Compact).size();
        EXPECT_LE(size, AnswerReplay::maxBytes + 2 * most * (screenBytes + 1024));
        QSet<QString> calls, answered;
        QStringList texts;
        for (const QJsonValue& value : body.value("input").toArray()) {
            const QJsonObject item = value.toObject();
            const QString type = item.value("type").toString();
            if (type == "function_call") calls.insert(item.value("id").toString());
            if (type == "function_result") answered.insert(item.value("call_id").toString());
            for (const QJsonValue& part : item.value("result").toArray())
                texts << part.toObject().value("text").toString();
        }
        EXPECT_TRUE(answered.contains(calls)) << "every call sent again has its result";
        if (n > 12) {
            EXPECT_TRUE(texts.contains("Save it as notes.txt"));
        }
    }

    backend.reply(steps({call("calm", "take_screenshot")}, "int-calm"));
    turnOf(session, std::nullopt, std::nullopt, results);
    EXPECT_EQ(lastBody().value("previous_interaction_id").toString(), "int-0");
    backend.reply(steps({said("Done.")}, "int-end"));
    EXPECT_EQ(turnOf(session, std::nullopt, std::nullopt, {test::result()}).message, "Done.");
    EXPECT_EQ(lastBody().value("previous_interaction_id").toString(), "int-calm");
    ASSERT_EQ(lastInput().size(), 1);
    EXPECT_EQ(lastInput().at(0).toObject().value("call_id").toString(), "calm");
}

TEST_F(GeminiComputerSessionTest, ConfirmationsFailuresAndCallsNeverRun) {
    GeminiComputerSession session = make();
    const QJsonObject confirm{{"decision", "require_confirmation"},
                              {"explanation", "This sends money."}};
    backend.reply(
        steps({call("c1", "click", {{"x", 10}, {"y", 10}, {"safety_decision", confirm}}),
               call("c2", "click",
                    {{"x", 10},
                     {"y", 10},
                     {"safety_decision", QJsonObject{{"decision", "require_confirmation"}}}}),
               call("c3", "click", {{"safety_decision", QJsonObject{{"decision", "regular"}}}}),
               call("s1", "take_screenshot"), call("f1", "open_app")}));
    const AgentTurn turn = turnOf(session, "Pay", frame("S1", 1280, 800));
    ASSERT_EQ(turn.calls.size(), 5);
    EXPECT_EQ(turn.calls[0].safety, "This sends money.");
    EXPECT_EQ(turn.calls[1].safety, "This step needs your approval.");
    EXPECT_FALSE(turn.calls[2].safety.has_value());
    EXPECT_EQ(turn.calls[3].kind, AgentCall::Kind::Screenshot);
    EXPECT_EQ(turn.calls[4].kind, AgentCall::Kind::Function);

    // The first approved and done, the second refused, the third failed without words; the
    // screenshot and the tool were never run.
    turnOf(session, std::nullopt, std::nullopt,
           {test::result(), test::result("The user declined.", std::nullopt, true),
            test::result(std::nullopt, std::nullopt, true)});
    EXPECT_TRUE(test::matchesGoldenJson(lastBody(), "agent/gemini-confirmations.json"));
}

TEST_F(GeminiComputerSessionTest, ToolAnswersAreTheirTextOrTheResponseRecord) {
    struct Case {
        AgentResult result;
        QString text;
        bool error;
    };
    const QList<Case> cases = {
        {test::result(R"({"ok":true,"opened":"Files"})"), R"({"ok":true,"opened":"Files"})", false},
        {test::result(), R"({"ok":true})", false},
        {test::result("No such app", std::nullopt, true), "No such app", true},
        {test::result(std::nullopt, std::nullopt, true),
         R"({"error":"That didn't work.","ok":false})", true},
    };
    for (const Case& c : cases) {
        GeminiComputerSession session = make();
        backend.reply(steps({call("f1", "open_app")}));
        turnOf(session, "Go");
        turnOf(session, std::nullopt, std::nullopt, {c.result});
        const QJsonObject item = lastInput().at(0).toObject();
        EXPECT_EQ(item.value("result").toArray(),
                  (QJsonArray{QJsonObject{{"type", "text"}, {"text", c.text}}}))
            << c.text.toStdString();
        EXPECT_EQ(item.value("is_error").toBool(), c.error) << c.text.toStdString();
    }
}

TEST(GeminiComputerSessionActions, ComputerFunctionsInScreenshotPixels) {
    const QSizeF size(1280, 831);
    struct Case {
        const char* what;
        QString name;
        QJsonObject arguments;
        std::optional<QList<QJsonObject>> actions;
    };
    using Records = QList<QJsonObject>;
    const auto click = [](double x, double y) {
        return Records{{{"type", "click"}, {"button", "left"}, {"x", x}, {"y", y}}};
    };
    const Records leftClick{{{"type", "click"}, {"button", "left"}}};
    const QList<Case> cases = {
        {"the middle", "click", {{"x", 500}, {"y", 500}}, click(640, 416)},
        {"999 is the last pixel", "click", {{"x", 999}, {"y", 999}}, click(1279, 830)},
        {"1000 and beyond too", "click", {{"x", 1000}, {"y", 5000}}, click(1279, 830)},
        {"0 and below are the first", "click", {{"x", 0}, {"y", -20}}, click(0, 0)},
        {"numbers as texts", "click", {{"x", "250"}, {"y", "100.5"}}, click(320, 84)},
        {"one coordinate missing", "click", {{"x", 500}}, leftClick},
        {"a coordinate that is no number", "click", {{"x", 500}, {"y", "middle"}}, leftClick},
        {"coordinates that are not finite", "click", {{"x", "inf"}, {"y", "nan"}}, leftClick},
        {"a coordinate too large to hold", "click", {{"x", "1e309"}, {"y", 10}}, leftClick},
        {"an infinite number",
         "click",
         {{"x", std::numeric_limits<double>::infinity()}, {"y", 10}},
         leftClick},
        {"coordinates as lists", "click", {{"x", QJsonArray{1}}, {"y", QJsonObject{}}}, leftClick},
        {"middle",
         "middle_click",
         {{"x", 500}, {"y", 500}},
         Records{{{"type", "click"}, {"button", "middle"}, {"x", 640}, {"y", 416}}}},
        {"right", "right_click", {}, Records{{{"type", "click"}, {"button", "right"}}}},
        {"double",
         "double_click",
         {{"x", 100}, {"y", 100}},
         Records{{{"type", "double_click"}, {"x", 128}, {"y", 83}}}},
        {"triple", "triple_click", {}, Records{{{"type", "triple_click"}}}},
        {"down",
         "mouse_down",
         {{"x", 1}, {"y", 1}},
         Records{{{"type", "mouse_down"}, {"x", 1}, {"y", 1}}}},
        {"up", "mouse_up", {}, Records{{{"type", "mouse_up"}}}},
        {"move",
         "move",
         {{"x", 999}, {"y", 0}},
         Records{{{"type", "move"}, {"x", 1279}, {"y", 0}}}},
        {"typing with enter",
         "type",
         {{"text", "hello"}, {"press_enter", true}},
         Records{{{"type", "type"}, {"text", "hello"}},
                 {{"type", "keypress"}, {"keys", QJsonArray{"RETURN"}}}}},
        {"enter as a text adds nothing",
         "type",
         {{"text", "hello"}, {"press_enter", "true"}},
         Records{{{"type", "type"}, {"text", "hello"}}}},
        {"typing nothing", "type", {}, Records{{{"type", "type"}, {"text", ""}}}},
        {"typing a number", "type", {{"text", 42}}, Records{{{"type", "type"}, {"text", ""}}}},
        {"a drag",
         "drag_and_drop",
         {{"start_x", 0}, {"start_y", 0}, {"end_x", 500}, {"end_y", 500}},
         Records{{{"type", "drag"},
                  {"path", QJsonArray{QJsonObject{{"x", 0}, {"y", 0}},
                                      QJsonObject{{"x", 640}, {"y", 416}}}}}}},
        {"a drag without its end",
         "drag_and_drop",
         {{"start_x", 0}, {"start_y", 0}, {"end_x", 5}},
         Records{}},
        {"wait 3 s", "wait", {{"seconds", 3}}, Records{{{"type", "wait"}, {"ms", 3000}}}},
        {"waits stop at 10 s",
         "wait",
         {{"seconds", 60}},
         Records{{{"type", "wait"}, {"ms", 10000}}}},
        {"wait without seconds", "wait", {}, Records{{{"type", "wait"}, {"ms", 1000}}}},
        {"wait of a quarter second",
         "wait",
         {{"seconds", "0.25"}},
         Records{{{"type", "wait"}, {"ms", 250}}}},
        {"a wait that is not finite",
         "wait",
         {{"seconds", "inf"}},
         Records{{{"type", "wait"}, {"ms", 1000}}}},
        {"a negative wait", "wait", {{"seconds", -5}}, Records{{{"type", "wait"}, {"ms", 0}}}},
        {"scroll up in capitals",
         "scroll",
         {{"direction", "UP"}, {"magnitude_in_pixels", 5000}},
         Records{{{"type", "scroll"}, {"scroll_x", 0}, {"scroll_y", -999}}}},
        {"scroll with defaults",
         "scroll",
         {},
         Records{{{"type", "scroll"}, {"scroll_x", 0}, {"scroll_y", 300}}}},
        {"scroll to no side",
         "scroll",
         {{"direction", "sideways"}},
         Records{{{"type", "scroll"}, {"scroll_x", 0}, {"scroll_y", 0}}}},
        {"scroll left at a point",
         "scroll",
         {{"direction", "left"}, {"magnitude_in_pixels", 200}, {"x", 500}, {"y", 500}},
         Records{
             {{"type", "scroll"}, {"scroll_x", -200}, {"scroll_y", 0}, {"x", 640}, {"y", 416}}}},
        {"scroll right",
         "scroll",
         {{"direction", "Right"}, {"magnitude_in_pixels", "120"}},
         Records{{{"type", "scroll"}, {"scroll_x", 120}, {"scroll_y", 0}}}},
        {"a magnitude that is not finite",
         "scroll",
         {{"magnitude_in_pixels", "nan"}},
         Records{{{"type", "scroll"}, {"scroll_x", 0}, {"scroll_y", 300}}}},
        {"a negative magnitude",
         "scroll",
         {{"direction", "down"}, {"magnitude_in_pixels", -400}},
         Records{{{"type", "scroll"}, {"scroll_x", 0}, {"scroll_y", 0}}}},
        {"a direction that is no text",
         "scroll",
         {{"direction", 3}},
         Records{{{"type", "scroll"}, {"scroll_x", 0}, {"scroll_y", 300}}}},
        {"a key",
         "press_key",
         {{"key", "ctrl+c"}},
         Records{{{"type", "keypress"}, {"keys", QJsonArray{"CTRL", "c"}}}}},
        {"no key", "press_key", {}, Records{}},
        {"a key that is no text", "press_key", {{"key", 13}}, Records{}},
        {"a key of separators", "press_key", {{"key", "++"}}, Records{}},
        {"a hotkey",
         "hotkey",
         {{"keys", QJsonArray{"Control_L", 7, "shift+T"}}},
         Records{{{"type", "keypress"}, {"keys", QJsonArray{"CTRL", "SHIFT", "T"}}}}},
        {"hotkey keys as one text", "hotkey", {{"keys", "ctrl+c"}}, Records{}},
        {"key down",
         "key_down",
         {{"key", "Shift"}},
         Records{{{"type", "key_down"}, {"keys", QJsonArray{"SHIFT"}}}}},
        {"key up",
         "key_up",
         {{"key", "super"}},
         Records{{{"type", "key_up"}, {"keys", QJsonArray{"CMD"}}}}},
        {"a function tool", "open_app", {{"x", 1}}, std::nullopt},
        {"names are exact", "Click", {}, std::nullopt},
        {"no name", "", {}, std::nullopt},
        {"the screenshot is no action", "take_screenshot", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto actions = GeminiComputerSession::actions(c.name, c.arguments, size);
        ASSERT_EQ(actions.has_value(), c.actions.has_value()) << c.what;
        if (!actions) continue;
        QJsonArray got;
        QJsonArray want;
        for (const QJsonObject& a : *actions)
            got.append(a);
        for (const QJsonObject& a : *c.actions)
            want.append(a);
        EXPECT_EQ(got, want) << c.what;
    }
}

TEST(GeminiComputerSessionTools, SchemasLoseAdditionalPropertiesAtEveryDepth) {
    const QJsonObject definition{
        {"type", "function"},
        {"name", "run_parallel"},
        {"description", "Run tasks side by side."},
        {"strict", true},
        {"parameters",
         QJsonObject{
             {"type", "object"},
             {"additionalProperties", false},
             {"properties",
              QJsonObject{
                  {"tasks", QJsonObject{{"type", "array"},
                                        {"items", QJsonObject{{"type", "object"},
                                                              {"additionalProperties",
                                                               QJsonObject{{"type", "string"}}}}}}},
                  {"additionalProperties", QJsonObject{{"type", "string"}}}}}}}};
    EXPECT_EQ(
        GeminiComputerSession::tool(definition),
        (QJsonObject{
            {"type", "function"},
            {"name", "run_parallel"},
            {"description", "Run tasks side by side."},
            {"parameters",
             QJsonObject{
                 {"type", "object"},
                 {"properties",
                  QJsonObject{
                      {"tasks", QJsonObject{{"type", "array"},
                                            {"items", QJsonObject{{"type", "object"}}}}}}}}}}));
    EXPECT_EQ(GeminiComputerSession::tool({{"name", 5}}),
              (QJsonObject{{"type", "function"},
                           {"name", ""},
                           {"description", ""},
                           {"parameters", QJsonObject{{"type", "object"}}}}));
}

TEST(GeminiComputerSessionThinking, LevelFromTheReasoningLevel) {
    struct Case {
        QString reasoning;
        QString model;
        QString thinking;
    };
    const QList<Case> cases = {
        {"none", "gemini-3.5-flash-lite", "minimal"},
        {"none", "gemini-3.5-pro", "low"},
        {"low", "gemini-3.5-flash-lite", "low"},
        {"medium", "gemini-3.5-pro", "medium"},
        {"high", "gemini-3.5-pro", "high"},
        {"HIGH", "gemini-3.5-pro", "low"},
        {"", "gemini-3.5-pro", "low"},
        {"xhigh", "gemini-3.5-pro", "low"},
    };
    for (const Case& c : cases) {
        test::ScriptedRelay backend;
        GeminiComputerSession session(backend.relay, c.model, "", {}, c.reasoning);
        turnOf(session, "Go");
        EXPECT_EQ(backend.posts.last()
                      .body.value("generation_config")
                      .toObject()
                      .value("thinking_level")
                      .toString(),
                  c.thinking)
            << c.reasoning.toStdString() << ' ' << c.model.toStdString();
    }
}

TEST_F(GeminiComputerSessionTest, ARefusedThinkingLevelIsAskedAgainAtLowForGood) {
    GeminiComputerSession session = make("medium");
    backend.fail(IxoRelay::APIError("Thinking level medium is not supported for this model.",
                                    QStringLiteral("invalid_argument")));
    backend.reply(steps({said("Fine.")}, "int-1"));
    const AgentTurn turn = turnOf(session, "Go", frame("S1", 1280, 800));
    EXPECT_EQ(turn.message, "Fine.");
    ASSERT_EQ(backend.posts.size(), 2);
    QJsonObject lowered = backend.posts[0].body;
    lowered.insert("generation_config",
                   QJsonObject{{"thinking_level", "low"}, {"max_output_tokens", 8192}});
    EXPECT_EQ(backend.posts[1].body, lowered) << "the same request but for the level";
    EXPECT_EQ(session.thinkingLevel(), "low");

    turnOf(session, "More");
    EXPECT_EQ(lastBody().value("generation_config").toObject().value("thinking_level"), "low");
}

TEST_F(GeminiComputerSessionTest, OtherErrorsAndASecondRefusalPassUnchanged) {
    struct Case {
        const char* what;
        QString reasoning;
        QList<IxoRelay::APIError> errors;
        int posts;
        QString level;
    };
    const QList<Case> cases = {
        {"already low",
         "low",
         {IxoRelay::APIError("Thinking level low is not supported")},
         1,
         "low"},
        {"another error",
         "high",
         {IxoRelay::APIError("Overloaded", QStringLiteral("busy"))},
         1,
         "high"},
        {"the words in another case",
         "high",
         {IxoRelay::APIError("thinking level unsupported")},
         1,
         "high"},
        {"refused again at low",
         "high",
         {IxoRelay::APIError("Thinking level high is not supported"),
          IxoRelay::APIError("Thinking level low is not supported either", QStringLiteral("x"))},
         2,
         "low"},
    };
    for (const Case& c : cases) {
        test::ScriptedRelay relay;
        GeminiComputerSession session(relay.relay, "gemini-3.5-pro", "", {}, c.reasoning);
        for (const auto& error : c.errors)
            relay.fail(error);
        const auto outcome = test::finish(session.send("Go", std::nullopt, {}));
        const auto error = outcome.apiError();
        ASSERT_TRUE(error.has_value()) << c.what;
        EXPECT_EQ(error->message, c.errors.last().message) << c.what;
        EXPECT_EQ(error->code, c.errors.last().code) << c.what;
        EXPECT_EQ(relay.posts.size(), c.posts) << c.what;
        EXPECT_EQ(session.thinkingLevel(), c.level) << c.what;
    }
}

TEST_F(GeminiComputerSessionTest, AFailedInteractionThrowsAndChangesNothing) {
    struct Case {
        QJsonValue errors;
        QString message;
    };
    const QList<Case> cases = {
        {QJsonArray{QJsonObject{{"message", "Quota exceeded"}}, QJsonObject{{"message", "B"}}},
         "Quota exceeded"},
        {QJsonArray{}, "Gemini couldn't do that step"},
        {QJsonValue::Undefined, "Gemini couldn't do that step"},
        {"errors", "Gemini couldn't do that step"},
        {QJsonArray{"text", QJsonObject{{"message", 5}}, QJsonObject{{"message", ""}},
                    QJsonObject{{"message", "Second"}}},
         "Second"},
    };
    for (const Case& c : cases) {
        GeminiComputerSession session = make();
        backend.reply(steps({call("c1", "click", {{"x", 1}, {"y", 1}})}, "int-1"));
        turnOf(session, "Go");
        QJsonObject failed{
            {"id", "int-2"}, {"status", "failed"}, {"steps", QJsonArray{call("c2", "click")}}};
        if (!c.errors.isUndefined()) failed.insert("errors", c.errors);
        backend.reply(failed);
        const auto outcome =
            test::finish(session.send(std::nullopt, std::nullopt, {test::result()}));
        const auto error = outcome.apiError();
        ASSERT_TRUE(error.has_value()) << c.message.toStdString();
        EXPECT_EQ(error->message, c.message);
        EXPECT_FALSE(error->code.has_value());

        // The same call is answered again, after the same interaction.
        turnOf(session, std::nullopt, std::nullopt, {test::result()});
        EXPECT_EQ(lastBody().value("previous_interaction_id").toString(), "int-1");
        EXPECT_EQ(lastInput().at(0).toObject().value("call_id").toString(), "c1");
    }
}

TEST_F(GeminiComputerSessionTest, CallIdsAreTakenOnceAndNeverRunTwice) {
    GeminiComputerSession session = make();
    backend.reply(steps(
        {call("c1", "click"),
         QJsonObject{{"type", "function_call"}, {"call_id", "c2"}, {"name", "move"}},
         QJsonObject{{"type", "function_call"}, {"id", ""}, {"call_id", "c3"}, {"name", "move"}},
         QJsonObject{{"type", "function_call"}, {"id", 5}, {"name", "move"}},
         QJsonObject{{"type", "function_call"}, {"name", "move"}}}));
    const AgentTurn first = turnOf(session, "Go");
    ASSERT_EQ(first.calls.size(), 5);
    EXPECT_EQ(first.calls[0].id, "c1");
    EXPECT_EQ(first.calls[1].id, "c2");
    EXPECT_EQ(first.calls[2].id, "c3");
    EXPECT_EQ(first.calls[3].id.size(), 36) << "a new id";
    EXPECT_EQ(first.calls[4].id.size(), 36);
    EXPECT_NE(first.calls[3].id, first.calls[4].id);

    // A reply that repeats c1 and c3 gives only the new call.
    backend.reply(
        steps({call("c1", "click"), call("c3", "move"), call("c4", "open_app")}, "int-2"));
    const AgentTurn second =
        turnOf(session, std::nullopt, std::nullopt,
               {test::result(), test::result(), test::result(), test::result(), test::result()});
    EXPECT_EQ(describe(second.calls), describe({AgentCall::function("c4", "open_app", {})}));
    turnOf(session, std::nullopt, std::nullopt, {test::result("opened")});
    ASSERT_EQ(lastInput().size(), 1);
    EXPECT_EQ(lastInput().at(0).toObject().value("call_id").toString(), "c4");
}

TEST_F(GeminiComputerSessionTest, RepliesAreReadLeniently) {
    struct Case {
        const char* what;
        QJsonObject reply;
        QStringList calls;
        QString message;
    };
    const QList<Case> cases = {
        {"texts of outputs and text steps, one per line",
         steps({said("  First."),
                QJsonObject{
                    {"type", "model_output"},
                    {"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", "Second"}},
                                           QJsonObject{{"type", "image"}, {"text", "no"}},
                                           QJsonObject{{"type", "text"}, {"text", 3}}, "loose"}}},
                QJsonObject{{"type", "text"}, {"text", "Third.\n\n"}},
                QJsonObject{{"type", "text"}, {"text", QJsonArray{}}}}),
         {},
         "First.\nSecond\nThird."},
        {"content that is no list",
         steps({QJsonObject{{"type", "model_output"}, {"content", "words"}}}),
         {},
         ""},
        {"no steps", QJsonObject{{"id", "x"}}, {}, ""},
        {"steps that are no list", QJsonObject{{"steps", QJsonObject{}}}, {}, ""},
        {"steps that are no objects", steps({1, "two", QJsonValue::Null}), {}, ""},
        {"steps without a type or of unknown ones",
         steps({QJsonObject{{"name", "click"}, {"id", "a"}},
                QJsonObject{{"type", "thought"}, {"text", "hidden"}},
                QJsonObject{{"type", 1}, {"text", "hidden"}}}),
         {},
         ""},
        {"a call without a name is a function tool",
         steps({QJsonObject{{"type", "function_call"}, {"id", "f"}, {"name", 4}}}),
         {"function f  {}"},
         ""},
        {"arguments as JSON text",
         steps({QJsonObject{{"type", "function_call"},
                            {"id", "c"},
                            {"name", "click"},
                            {"arguments", R"({"x":500,"y":500})"}}}),
         {R"(act c [{"button":"left","type":"click","x":640,"y":400}])"},
         ""},
        {"arguments that cannot be read",
         steps({QJsonObject{{"type", "function_call"},
                            {"id", "c"},
                            {"name", "click"},
                            {"arguments", R"({"x":5)"}}}),
         {R"(act c [{"button":"left","type":"click"}])"},
         ""},
        {"a safety decision that is no object",
         steps({call("c", "wait", {{"safety_decision", "require_confirmation"}})}),
         {R"(act c [{"ms":1000,"type":"wait"}])"},
         ""},
        {"an explanation that is no text",
         steps({call("c", "wait",
                     {{"safety_decision",
                       QJsonObject{{"decision", "require_confirmation"}, {"explanation", 1}}}})}),
         {R"(act c [{"ms":1000,"type":"wait"}] safety: This step needs your approval.)"},
         ""},
    };
    for (const Case& c : cases) {
        GeminiComputerSession session = make();
        backend.reply(c.reply);
        const AgentTurn turn = turnOf(session, "Go");
        EXPECT_EQ(describe(turn.calls), c.calls) << c.what;
        EXPECT_EQ(turn.message, c.message) << c.what;
    }
}

TEST_F(GeminiComputerSessionTest, TheNoteCountsTheTokens) {
    struct Case {
        QJsonValue usage;
        QString note;
    };
    const QList<Case> cases = {
        {QJsonObject{{"total_input_tokens", 12345},
                     {"total_cached_tokens", 6172},
                     {"total_output_tokens", 120},
                     {"total_thought_tokens", 300}},
         " · 12.3k in, 50% cached · 120 out · 300 thinking"},
        {QJsonObject{}, " · 0.0k in, 0% cached · 0 out · 0 thinking"},
        {QJsonObject{{"total_input_tokens", "2000"},
                     {"total_cached_tokens", "inf"},
                     {"total_output_tokens", QJsonArray{}},
                     {"total_thought_tokens", "12px"}},
         " · 2.0k in, 0% cached · 0 out · 0 thinking"},
        {"lots", ""},
        {QJsonValue::Undefined, ""},
    };
    for (const Case& c : cases) {
        GeminiComputerSession session = make();
        QJsonObject reply = steps({});
        if (!c.usage.isUndefined()) reply.insert("usage", c.usage);
        backend.reply(reply);
        EXPECT_EQ(turnOf(session, "Go").note, c.note);
    }
}

TEST_F(GeminiComputerSessionTest, TheInteractionIdChainsRequests) {
    GeminiComputerSession session = make();
    backend.reply(steps({}, "int-1"));
    backend.reply(QJsonObject{{"id", 7}});
    turnOf(session, "Go");
    EXPECT_FALSE(lastBody().contains("previous_interaction_id"));
    turnOf(session, "More");
    EXPECT_EQ(lastBody().value("previous_interaction_id").toString(), "int-1");
    turnOf(session, "More");
    EXPECT_EQ(lastBody().value("previous_interaction_id").toString(), "int-1")
        << "a reply without a text id keeps the last one";
}

TEST(GeminiComputerSessionOnLoopback, TurnsTravelThroughTheRelay) {
    test::LoopbackRelay env;
    ASSERT_TRUE(env.signedIn);
    GeminiComputerSession session(env.relay, "gemini-3.5-pro", "Operate the computer.",
                                  test::functionTools(), "high");
    env.fake.enqueue(FakeRelay::gemini,
                     FakeBackend::Reply::json(
                         400, {{"error", QJsonObject{{"message", "Thinking level high is not "
                                                                 "supported for this model."},
                                                     {"code", "invalid_argument"}}}}));
    env.fake.enqueue(
        FakeRelay::gemini,
        steps({said("On it."), call("c1", "scroll", {{"direction", "down"}})}, "int-1"));
    env.fake.enqueue(FakeRelay::gemini,
                     QJsonObject{{"id", "int-2"},
                                 {"status", "completed"},
                                 {"steps", QJsonArray{said("Done.")}},
                                 {"usage", QJsonObject{{"total_input_tokens", 1500},
                                                       {"total_output_tokens", 20}}}});

    const AgentTurn first = turnOf(session, "Scroll down", frame("S1", 1280, 800));
    EXPECT_EQ(first.message, "On it.");
    EXPECT_EQ(describe(first.calls),
              QStringList{R"(act c1 [{"scroll_x":0,"scroll_y":300,"type":"scroll"}])"});
    const AgentTurn last = turnOf(session, std::nullopt, std::nullopt,
                                  {test::result(std::nullopt, frame("S2", 1280, 800))});
    EXPECT_EQ(last.message, "Done.");
    EXPECT_TRUE(last.calls.isEmpty());
    EXPECT_EQ(last.note, " · 1.5k in, 0% cached · 20 out · 0 thinking");

    const QList<QJsonObject> bodies = env.fake.bodies(FakeRelay::gemini);
    ASSERT_EQ(bodies.size(), 3);
    const auto level = [](const QJsonObject& body) {
        return body.value("generation_config").toObject().value("thinking_level").toString();
    };
    EXPECT_EQ(level(bodies[0]), "high");
    EXPECT_EQ(level(bodies[1]), "low");
    EXPECT_EQ(level(bodies[2]), "low");
    EXPECT_EQ(bodies[2].value("previous_interaction_id").toString(), "int-1");
    const QJsonObject answer = bodies[2].value("input").toArray().at(0).toObject();
    EXPECT_EQ(answer.value("call_id").toString(), "c1");
    EXPECT_EQ(answer.value("name").toString(), "scroll");
    EXPECT_EQ(answer.value("result").toArray().size(), 2) << "the answer and its screenshot";
}

} // namespace
} // namespace ixo

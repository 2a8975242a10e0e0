// The structured model request over the account: what reaches the backend, and how each kind
// of reply becomes an answer text, an object or one error.
#include "knowledge/ModelResponses.h"

#include "agent/RelayHarness.h"
#include "base/Json.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace ixo;
using test::FakeBackend;
using test::FakeRelay;
using Reply = FakeBackend::Reply;

namespace {

QJsonObject message(const QJsonArray& parts) {
    return {{"type", "message"}, {"role", "assistant"}, {"content", parts}};
}

QJsonObject outputText(const QString& words) {
    return {{"type", "output_text"}, {"text", words}};
}

Reply output(const QJsonArray& items, int status = 200) {
    return Reply::json(status, {{"id", "resp_1"}, {"error", QJsonValue::Null}, {"output", items}});
}

// The error a task threw as its message, when it is an APIError.
template <typename T> std::optional<QString> apiError(const test::Outcome<T>& outcome) {
    if (!outcome.error) return std::nullopt;
    try {
        std::rethrow_exception(outcome.error);
    } catch (const ModelResponses::APIError& e) {
        EXPECT_EQ(QString::fromStdString(e.what()), e.message);
        return e.message;
    } catch (...) {
        return std::nullopt;
    }
}

class ModelResponsesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(env.signedIn); }
    test::LoopbackRelay env;
};

} // namespace

TEST_F(ModelResponsesTest, RepliesGiveTheLastTextOrOneError) {
    struct Case {
        const char* what;
        Reply reply;
        // The answer, or else the error's message (or its start, with `prefix`).
        std::optional<QString> answer;
        QString error = {};
        bool prefix = false;
    };
    const QString noText = QStringLiteral("No text in response");
    const std::vector<Case> cases = {
        {"one message item", output({message({outputText("Hello")})}), "Hello"},
        {"blank lines and spaces first",
         Reply::text(
             200, "\n\r\n \t{\"output\":[{\"type\":\"message\",\"content\":[{\"text\":\"Hi\"}]}]}",
             "application/json"),
         "Hi"},
        {"reasoning only",
         output({QJsonObject{{"type", "reasoning"}, {"summary", QJsonArray()}}}),
         {},
         noText},
        {"two message items: the second",
         output({message({outputText("first")}), QJsonObject{{"type", "reasoning"}},
                 message({outputText("second")})}),
         "second"},
        {"two parts in one item: the second",
         output({message({outputText("one"), outputText("two")})}), "two"},
        {"a refusal part",
         output({message({QJsonObject{{"type", "refusal"}, {"refusal", "No."}}})}),
         {},
         noText},
        {"a part list with something else in it",
         output({message({outputText("kept")}),
                 QJsonObject{{"type", "message"}, {"content", QJsonArray{outputText("lost"), 4}}}}),
         "kept"},
        {"output that is no list", Reply::json(200, {{"output", "Hello"}}), {}, noText},
        {"not JSON", Reply::text(200, "<html>busy</html>"), {}, "Unreadable response: ", true},
        {"a top-level array",
         Reply::jsonArray(200, {message({outputText("Hi")})}),
         {},
         "Unreadable response"},
        {"an error object with a message",
         Reply::json(200, {{"error", QJsonObject{{"message", "Model overloaded"}}}}),
         {},
         "Model overloaded"},
        {"an error object without a message",
         Reply::json(200, {{"error", QJsonObject{{"code", "server_error"}}}}),
         {},
         "API error"},
        {"a 5xx with a JSON body",
         Reply::json(503, {{"output", QJsonArray{message({outputText("stale")})}}}),
         {},
         "API error (HTTP 503)"},
        {"a 5xx with an error message",
         Reply::json(500, {{"error", QJsonObject{{"message", "Upstream failed"}}}}),
         {},
         "Upstream failed"},
        {"a 4xx with an error object without a message",
         Reply::json(400, {{"error", QJsonObject{{"code", 7}}}}),
         {},
         "API error (HTTP 400)"},
        {"a 502 page", Reply::text(502, "Bad gateway"), {}, "API error (HTTP 502)"},
    };
    for (const Case& c : cases)
        env.fake.enqueue(FakeRelay::openAI, c.reply);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto outcome = test::finish(
            ModelResponses::responseText(env.account, QJsonObject{{"model", "m"}}, 60));
        ASSERT_TRUE(outcome.done);
        if (c.answer) {
            EXPECT_EQ(outcome.value, c.answer) << outcome.what();
            continue;
        }
        const auto error = apiError(outcome);
        ASSERT_TRUE(error.has_value()) << outcome.what();
        if (c.prefix)
            EXPECT_TRUE(error->startsWith(c.error)) << error->toStdString();
        else
            EXPECT_EQ(*error, c.error);
    }
}

TEST_F(ModelResponsesTest, TheBodyGoesOutUnchangedWithTheUsersToken) {
    const QJsonObject reply{
        {"id", "resp_9"}, {"error", QJsonValue::Null}, {"output", QJsonArray()}};
    env.fake.enqueue(FakeRelay::openAI, reply);
    const QJsonObject body{
        {"model", "gpt-6-luna"},
        {"instructions", "Line one\nLine two \u2014 \u201Cquoted\u201D"},
        {"input", "https://shop.example.com/reports \u00FC\U0001F44D"},
        {"reasoning", QJsonObject{{"effort", "low"}}},
        {"text", QJsonObject{{"format", QJsonObject{{"type", "json_schema"}, {"strict", true}}}}},
        {"max_output_tokens", 2048},
    };
    const auto outcome = test::finish(ModelResponses::create(env.account, body, 60));
    // A reply without text is still a reply for create().
    EXPECT_EQ(outcome.value, reply) << outcome.what();

    const auto sent = env.fake.requests(FakeRelay::openAI);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].json, body);
    EXPECT_EQ(sent[0].header("authorization"), "Bearer " + FakeRelay::defaultToken.toUtf8());
    EXPECT_EQ(sent[0].header("content-type"), "application/json");
}

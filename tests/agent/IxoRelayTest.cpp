// The relay to the model vendors: replies read over real HTTP on loopback, what it sends, the
// errors it passes on, the responder that stands in for the backend, and the readers of loose
// JSON values.
#include "agent/IxoRelay.h"

#include "account/AuthSession.h"
#include "agent/RelayHarness.h"
#include "base/Http.h"
#include "base/JsonAsync.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <limits>

namespace ixo {
namespace {

using test::FakeBackend;
using test::FakeRelay;
using Reply = FakeBackend::Reply;

class IxoRelayTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(env.signedIn); }

    test::Outcome<QJsonObject> post(const QString& path, const QJsonObject& body,
                                    IxoRelay::Headers headers = {},
                                    double timeout = IxoRelay::timeoutSeconds) {
        return test::finish(env.relay.post(path, body, std::move(headers), timeout));
    }

    test::LoopbackRelay env;
};

TEST_F(IxoRelayTest, RepliesAreReadAsJsonObjectsOrBecomeOneError) {
    struct Case {
        const char* what;
        Reply reply;
        // A normal reply: this object. Else an APIError with `message` and `code`.
        std::optional<QJsonObject> object = std::nullopt;
        QString message = {};
        std::optional<QString> code = std::nullopt;
    };
    const QString unreadable200 = "Unreadable reply from the model (HTTP 200)";
    const QList<Case> cases = {
        {"blank lines and spaces before the object",
         Reply::text(200, "\r\n\n \t {\"id\":\"resp-1\"}", "application/json"),
         QJsonObject{{"id", "resp-1"}}},
        {"an empty body", Reply::empty(200), {}, unreadable200},
        {"only blanks", Reply::text(200, " \n\t "), {}, unreadable200},
        {"a JSON array", Reply::jsonArray(200, {QJsonObject{{"id", "x"}}}), {}, unreadable200},
        {"an array with another status",
         Reply::jsonArray(502, {}),
         {},
         "Unreadable reply from the model (HTTP 502)"},
        {"a proxy's page",
         Reply::text(504, "<html>Gateway Timeout</html>", "text/html"),
         {},
         "Unreadable reply from the model (HTTP 504)"},
        {"a truncated object",
         Reply::text(200, "{\"id\":\"resp-1\",\"output\":[", "application/json"),
         {},
         unreadable200},
        {"a text value", Reply::text(200, "\"ok\"", "application/json"), {}, unreadable200},
        {"an error with message and code",
         Reply::json(409, {{"error", QJsonObject{{"message", "Lost it"},
                                                 {"code", "conversation_unknown"}}}}),
         {},
         "Lost it",
         "conversation_unknown"},
        {"an empty error object",
         Reply::json(400, {{"error", QJsonObject{}}}),
         {},
         "The model's API answered 400"},
        {"an error whose message and code are not texts",
         Reply::json(429, {{"error", QJsonObject{{"message", 12}, {"code", 429}}}}),
         {},
         "The model's API answered 429"},
        {"an error object in a 200 reply",
         Reply::json(200, {{"error", QJsonObject{{"message", "Overloaded"}}}}),
         {},
         "Overloaded"},
        {"an error that is a text", Reply::json(200, {{"error", "just words"}, {"id", "r"}}),
         QJsonObject{{"error", "just words"}, {"id", "r"}}},
        {"an error that is null", Reply::json(200, {{"error", QJsonValue::Null}}),
         QJsonObject{{"error", QJsonValue::Null}}},
        {"a 500 with an object", Reply::json(500, {{"status", "failed"}}),
         QJsonObject{{"status", "failed"}}},
    };
    for (const Case& c : cases)
        env.fake.enqueue(FakeRelay::openAI, c.reply);
    for (const Case& c : cases) {
        const auto outcome = post(FakeRelay::openAI, {{"model", "m"}});
        ASSERT_TRUE(outcome.done) << c.what;
        if (c.object) {
            EXPECT_EQ(outcome.value, c.object) << c.what << ": " << outcome.what();
            continue;
        }
        const auto error = outcome.apiError();
        ASSERT_TRUE(error.has_value()) << c.what << ": " << outcome.what();
        EXPECT_EQ(error->message, c.message) << c.what;
        EXPECT_EQ(QString::fromStdString(error->what()), c.message) << c.what;
        EXPECT_EQ(error->code, c.code) << c.what;
    }
}

TEST_F(IxoRelayTest, PostsTheBodyWithTheTokenTheJsonTypeAndTheExtraHeaders) {
    env.fake.enqueue(FakeRelay::claude, QJsonObject{{"content", QJsonArray()}});
    const QJsonObject body{
        {"model", "claude-x"},
        {"messages", QJsonArray{QJsonObject{{"role", "user"}, {"content", "Grüße, ✓"}}}},
        {"max_tokens", 8192}};
    const auto outcome = post(FakeRelay::claude, body,
                              {{"X-Ixo-Conversation", "conv-1"},
                               {"X-Ixo-Continues", "0"},
                               {"anthropic-beta", "a-1,b-2"}});
    ASSERT_TRUE(outcome.value.has_value()) << outcome.what();

    const auto sent = env.fake.requests(FakeRelay::claude);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].header("authorization"), "Bearer " + FakeRelay::defaultToken.toUtf8());
    EXPECT_EQ(sent[0].header("content-type"), "application/json");
    EXPECT_EQ(sent[0].header("x-ixo-conversation"), "conv-1");
    EXPECT_EQ(sent[0].header("x-ixo-continues"), "0");
    EXPECT_EQ(sent[0].header("anthropic-beta"), "a-1,b-2");
    EXPECT_EQ(sent[0].json, body);
    EXPECT_FALSE(sent[0].body.contains('\n')) << "compact";
}

TEST_F(IxoRelayTest, TheAccountsErrorsPassUnchanged) {
    // An account whose token the relay refuses, refreshed to another it refuses too.
    IxoAccount stale{std::make_shared<Keychain>(std::make_shared<test::MemorySecretStore>())};
    ASSERT_TRUE(test::signIn(env.backend, stale, "stale-token"));
    env.backend.enqueue("POST", "auth/v1/token?grant_type=refresh_token",
                        Reply::json(200, {{"access_token", "still-stale"},
                                          {"refresh_token", "refresh-2"},
                                          {"expires_in", 3600},
                                          {"user", QJsonObject{{"id", "user-1"}}}}));
    env.fake.enqueue(FakeRelay::openAI, QJsonObject{{"id", "never-given"}});
    IxoRelay relay{stale};
    const auto outcome = test::finish(relay.post(FakeRelay::openAI, {}));
    ASSERT_TRUE(outcome.done);
    try {
        std::rethrow_exception(outcome.error);
    } catch (const AccountError& e) {
        EXPECT_TRUE(e.signedOut);
    } catch (...) {
        ADD_FAILURE() << "expected the account's error, got " << outcome.what();
    }
    EXPECT_FALSE(stale.signedIn());
    EXPECT_EQ(env.fake.requests(FakeRelay::openAI).size(), 2);
    EXPECT_EQ(env.fake.queued(FakeRelay::openAI), 1);
}

TEST_F(IxoRelayTest, TransportFailuresAndTheTimeOutPassUnchanged) {
    env.fake.enqueue(FakeRelay::openAI, Reply::never());
    const auto outcome = test::start(env.relay.post(FakeRelay::openAI, {}, {}, 5));
    ASSERT_TRUE(test::waitUntil([&] { return env.fake.requests(FakeRelay::openAI).size() == 1; }));
    env.clock.advance(std::chrono::milliseconds(4900));
    EXPECT_FALSE(outcome->done) << "waits out its own time-out, not the default";
    env.clock.advance(std::chrono::milliseconds(200));
    ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }, 10000));
    try {
        std::rethrow_exception(outcome->error);
    } catch (const TransportError& e) {
        EXPECT_TRUE(e.timedOut()) << e.what();
    } catch (...) {
        ADD_FAILURE() << "expected a TransportError, got " << outcome->what();
    }

    // The network stack resends once on a dropped keep-alive connection: both go unanswered.
    env.fake.enqueue(FakeRelay::openAI, Reply::hangUp());
    env.fake.enqueue(FakeRelay::openAI, Reply::hangUp());
    const auto dropped = post(FakeRelay::openAI, {});
    ASSERT_TRUE(dropped.done);
    EXPECT_FALSE(dropped.apiError().has_value()) << dropped.what();
    EXPECT_THROW(std::rethrow_exception(dropped.error), TransportError);
}

TEST_F(IxoRelayTest, AReplyLongerThanAModelTurnEndsThePostAsItPassesTheLimit) {
    const QByteArray chunk(64 * 1024, ' ');
    env.fake.enqueue(FakeRelay::openAI, Reply::endless(chunk));
    env.fake.enqueue(
        FakeRelay::openAI,
        Reply::text(200, "{}", "application/json").withHeader("Content-Length", "1000000000"));
    for (const char* what : {"an endless reply", "a declared length over the limit"}) {
        SCOPED_TRACE(what);
        // Within the relay's own time-out, which virtual time never reaches here.
        const auto outcome = post(FakeRelay::openAI, {{"model", "m"}});
        ASSERT_TRUE(outcome.done);
        try {
            std::rethrow_exception(outcome.error);
        } catch (const TransportError& e) {
            EXPECT_TRUE(e.tooLarge());
            EXPECT_EQ(QString::fromUtf8(e.what()), Http::replyTooLarge);
        } catch (...) {
            ADD_FAILURE() << "expected a TransportError, got " << outcome.what();
        }
        ASSERT_TRUE(test::waitUntil([&] { return env.backend.openStreams() == 0; }));
    }
}

TEST_F(IxoRelayTest, ALargeReplyUnderTheLimitIsReadWhole) {
    // A turn with a long reasoning summary and many calls, just under the limit.
    QJsonArray output;
    const QString words(4000, QLatin1Char('w'));
    qsizetype size = 0;
    while (size < IxoRelay::maxReplyBytes - 64 * 1024) {
        const QJsonObject item{{"type", "reasoning"}, {"summary", words}, {"n", output.size()}};
        size += QJsonDocument(item).toJson(QJsonDocument::Compact).size() + 1;
        output.append(item);
    }
    const QJsonObject reply{{"id", "resp-big"}, {"output", output}};
    const QByteArray body = QJsonDocument(reply).toJson(QJsonDocument::Compact);
    ASSERT_GT(body.size(), Json::offMainThreadFrom);
    ASSERT_LE(body.size(), IxoRelay::maxReplyBytes);
    env.fake.enqueue(FakeRelay::openAI, Reply::text(200, "\n" + body, "application/json"));
    const auto outcome = post(FakeRelay::openAI, {{"model", "m"}});
    ASSERT_TRUE(outcome.value.has_value()) << outcome.what();
    EXPECT_EQ(*outcome.value, reply);
}

TEST(IxoRelayResponder, AnswersInPlaceOfTheBackendAndItsErrorsPassUnchanged) {
    struct Seen {
        QString path;
        QJsonObject body;
        IxoRelay::Headers headers;
    };
    QList<Seen> seen;
    int calls = 0;
    IxoRelay relay(
        [&](QString path, QJsonObject body, IxoRelay::Headers headers) -> QCoro::Task<QJsonObject> {
            seen.append({path, body, headers});
            if (++calls == 2)
                throw IxoRelay::APIError("Gone", QStringLiteral("conversation_unknown"));
            // Replies that the network path would refuse come back as they are.
            co_return QJsonObject{{"error", QJsonObject{{"message", "kept"}}}};
        });

    const auto first =
        test::finish(relay.post("v1/anthropic/messages", {{"n", 1}}, {{"X-Ixo-Continues", "2"}}));
    ASSERT_TRUE(first.value.has_value()) << first.what();
    EXPECT_EQ(first.value->value("error").toObject().value("message").toString(), "kept");

    const auto second = test::finish(relay.post("v1/responses", {{"n", 2}}));
    const auto error = second.apiError();
    ASSERT_TRUE(error.has_value()) << second.what();
    EXPECT_EQ(error->message, "Gone");
    EXPECT_EQ(error->code, "conversation_unknown");

    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].path, "v1/anthropic/messages");
    EXPECT_EQ(seen[0].body, (QJsonObject{{"n", 1}}));
    EXPECT_EQ(seen[0].headers, (IxoRelay::Headers{{"X-Ixo-Continues", "2"}}));
    EXPECT_EQ(seen[1].path, "v1/responses");
}

TEST(IxoRelayResponder, NothingReachesTheNetwork) {
    test::LoopbackRelay env;
    ASSERT_TRUE(env.signedIn);
    const int before = int(env.backend.requests().size());
    IxoRelay relay([](QString, QJsonObject, IxoRelay::Headers) -> QCoro::Task<QJsonObject> {
        co_return QJsonObject{{"id", "stand-in"}};
    });
    const auto outcome = test::finish(relay.post(FakeRelay::openAI, {}));
    EXPECT_EQ(outcome.value, (QJsonObject{{"id", "stand-in"}}));
    // A full round trip to the backend: a post that had gone out would be recorded by now.
    env.fake.enqueue(FakeRelay::gemini, QJsonObject{});
    ASSERT_TRUE(test::finish(env.relay.post(FakeRelay::gemini, {})).value.has_value());
    EXPECT_EQ(env.backend.requests().size(), before + 1);
    EXPECT_TRUE(env.fake.requests(FakeRelay::openAI).isEmpty());
}

TEST(IxoRelayArguments, ObjectsOrObjectTextElseEmpty) {
    struct Case {
        const char* what;
        QJsonValue value;
        QJsonObject arguments;
    };
    const QJsonObject object{{"url", "https://example.com"}, {"n", 2}};
    const QList<Case> cases = {
        {"an object", object, object},
        {"object text", R"({"url":"https://example.com","n":2})", object},
        {"object text with blanks", " \n{\"n\":2}\n", QJsonObject{{"n", 2}}},
        {"array text", R"([{"n":2}])", {}},
        {"text that is not JSON", "open Safari", {}},
        {"truncated text", R"({"url":"https://exa)", {}},
        {"a number text", "12", {}},
        {"empty text", "", {}},
        {"an array", QJsonArray{object}, {}},
        {"a number", 3, {}},
        {"null", QJsonValue::Null, {}},
        {"absent", QJsonValue::Undefined, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IxoRelay::arguments(c.value), c.arguments) << c.what;
}

TEST(IxoRelayNumber, WholeFiniteNumbersOnly) {
    struct Case {
        QJsonValue value;
        std::optional<double> number;
    };
    const QList<Case> cases = {
        {12.5, 12.5},
        {-3, -3},
        {"12.5", 12.5},
        {"-0.25", -0.25},
        {"1e3", 1000},
        {"640", 640},
        {true, 1},
        {false, 0},
        {" 12", std::nullopt},
        {"12 ", std::nullopt},
        {"12px", std::nullopt},
        {"1,000", std::nullopt},
        {"12,5", std::nullopt},
        {"", std::nullopt},
        {"inf", std::nullopt},
        {"-inf", std::nullopt},
        {"nan", std::nullopt},
        {"NaN", std::nullopt},
        {"infinity", std::nullopt},
        {"1e309", std::nullopt},
        {"-1e309", std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {std::nan(""), std::nullopt},
        {QJsonValue::Null, std::nullopt},
        {QJsonValue::Undefined, std::nullopt},
        {QJsonArray{1}, std::nullopt},
        {QJsonObject{{"x", 1}}, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string what = QJsonDocument(QJsonArray{c.value}).toJson().toStdString();
        EXPECT_EQ(IxoRelay::number(c.value), c.number) << what;
    }
}

TEST(IxoRelayJson, CompactText) {
    EXPECT_EQ(IxoRelay::json({{"ok", false}, {"error", "Not done: the task was stopped."}}),
              R"({"error":"Not done: the task was stopped.","ok":false})");
    EXPECT_EQ(IxoRelay::json({}), "{}");
}

} // namespace
} // namespace ixo

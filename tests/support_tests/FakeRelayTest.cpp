// The fake model relay over real HTTP: its bearer check, scripted replies, recording, and
// the Claude route's conversations.
#include "support/FakeRelay.h"

#include "account/IxoAccount.h"
#include "account/Keychain.h"
#include "base/AppPaths.h"
#include "support/EventLoop.h"
#include "support/LogFolder.h"
#include "support/MemorySecretStore.h"
#include "support/VirtualClock.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ixo::test {
namespace {

using Reply = FakeBackend::Reply;
using Headers = QList<std::pair<QByteArray, QByteArray>>;

struct RelayAnswer {
    int status = 0;
    QByteArray body;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    QString code() const { return json().value("error").toObject().value("code").toString(); }
};

QJsonObject messages(std::initializer_list<QString> texts) {
    QJsonArray list;
    for (const QString& text : texts)
        list.append(QJsonObject{{"role", "user"}, {"content", text}});
    return {{"messages", list}};
}

class FakeRelayTest : public ::testing::Test {
protected:
    FakeRelayTest() { nam.setProxy(QNetworkProxy::NoProxy); }

    RelayAnswer post(const QString& route, const QJsonObject& body, Headers headers = {},
                     const QByteArray& authorization = "Bearer " +
                                                       FakeRelay::defaultToken.toUtf8()) {
        QNetworkRequest request(backend.url(FakeRelay::mounted(route)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        if (!authorization.isEmpty()) request.setRawHeader("Authorization", authorization);
        for (const auto& [name, value] : headers)
            request.setRawHeader(name, value);
        std::unique_ptr<QNetworkReply> reply(
            nam.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact)));
        EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }, 10000));
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                reply->readAll()};
    }

    RelayAnswer claudeTurn(const QString& conversation, int continues, const QJsonObject& body) {
        return post(FakeRelay::claude, body,
                    {{"X-Ixo-Conversation", conversation.toUtf8()},
                     {"X-Ixo-Continues", QByteArray::number(continues)}});
    }

    QNetworkAccessManager nam;
    FakeBackend backend;
    FakeRelay relay{backend};
};

TEST_F(FakeRelayTest, OnlyAnAcceptedBearerTokenPassesAndRefusalsKeepTheQueue) {
    relay.enqueue(FakeRelay::openAI, QJsonObject{{"id", "resp-1"}});
    struct Case {
        QByteArray authorization;
        int status;
    };
    const QList<Case> refused = {
        {"", 401},
        {"Bearer someone-else", 401},
        {"Basic " + FakeRelay::defaultToken.toUtf8(), 401},
        {"Bearer " + FakeRelay::defaultToken.toUtf8() + "x", 401},
        {"Bearer", 401},
    };
    for (const Case& c : refused) {
        const RelayAnswer answer = post(FakeRelay::openAI, {{"model", "m"}}, {}, c.authorization);
        EXPECT_EQ(answer.status, c.status) << c.authorization.toStdString();
        EXPECT_EQ(answer.code(), "unauthorized") << c.authorization.toStdString();
    }
    EXPECT_EQ(relay.queued(FakeRelay::openAI), 1) << "a refused request takes no reply";

    relay.accept("second-token");
    const RelayAnswer second = post(FakeRelay::openAI, {{"model", "m"}}, {}, "Bearer second-token");
    EXPECT_EQ(second.status, 200);
    EXPECT_EQ(second.json().value("id").toString(), "resp-1");
    // The first token still passes; the queue is used up.
    const RelayAnswer first = post(FakeRelay::openAI, {{"model", "m"}});
    EXPECT_EQ(first.status, 500);
    EXPECT_EQ(first.code(), "unscripted");

    EXPECT_EQ(relay.requests(FakeRelay::openAI).size(), refused.size() + 2);
}

TEST_F(FakeRelayTest, EachRouteAnswersFromItsOwnQueueAndRecordsBodies) {
    relay.enqueue(FakeRelay::gemini, QJsonObject{{"id", "g-1"}});
    relay.enqueue(FakeRelay::gemini, Reply::text(200, "\n  {\"id\":\"g-2\"}", "application/json"));
    relay.enqueue(FakeRelay::openAI, Reply::text(502, "<html>bad gateway</html>", "text/html"));

    const RelayAnswer raw = post(FakeRelay::openAI, {{"n", 1}});
    EXPECT_EQ(raw.status, 502);
    EXPECT_EQ(raw.body, "<html>bad gateway</html>");
    EXPECT_EQ(post(FakeRelay::gemini, {{"n", 2}}).json().value("id").toString(), "g-1");
    const RelayAnswer blanks = post(FakeRelay::gemini, {{"n", 3}});
    EXPECT_EQ(blanks.body, "\n  {\"id\":\"g-2\"}") << "sent as scripted, blanks and all";
    EXPECT_EQ(post(FakeRelay::gemini, {{"n", 4}}).code(), "unscripted");

    const QList<QJsonObject> gemini = relay.bodies(FakeRelay::gemini);
    ASSERT_EQ(gemini.size(), 3);
    EXPECT_EQ(gemini[0].value("n").toInt(), 2);
    EXPECT_EQ(gemini[2].value("n").toInt(), 4);
    EXPECT_EQ(relay.requests(FakeRelay::openAI).size(), 1);
    EXPECT_EQ(relay.requests(FakeRelay::openAI)[0].header("content-type"), "application/json");
    EXPECT_TRUE(relay.requests(FakeRelay::claude).isEmpty());
}

TEST_F(FakeRelayTest, ClaudeConversationsContinueOnlyFromTheCountHeld) {
    const QJsonObject assistant{
        {"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", "ok"}}}}};
    relay.enqueue(FakeRelay::claude, assistant);
    relay.enqueue(FakeRelay::claude, assistant);

    EXPECT_EQ(claudeTurn("conv-a", 0, messages({"one"})).status, 200);
    EXPECT_EQ(relay.conversation("conv-a").size(), 2) << "the message received and the reply";
    EXPECT_EQ(relay.conversation("conv-a")[1].toObject().value("role").toString(), "assistant");

    // Continuing from a count the relay does not hold, or a conversation it never saw.
    struct Case {
        QString conversation;
        int continues;
    };
    for (const Case& c : QList<Case>{{"conv-a", 1}, {"conv-a", 3}, {"conv-b", 2}}) {
        const RelayAnswer answer = claudeTurn(c.conversation, c.continues, messages({"x"}));
        EXPECT_EQ(answer.status, 409) << c.conversation.toStdString() << ' ' << c.continues;
        EXPECT_EQ(answer.code(), "conversation_unknown");
    }
    EXPECT_EQ(relay.queued(FakeRelay::claude), 1) << "an unknown conversation takes no reply";

    EXPECT_EQ(claudeTurn("conv-a", 2, messages({"two"})).status, 200);
    EXPECT_EQ(relay.conversation("conv-a").size(), 4);
    EXPECT_EQ(relay.conversation("conv-a")[2].toObject().value("content").toString(), "two");

    // A failed reply leaves the conversation as it was.
    relay.enqueue(FakeRelay::claude,
                  Reply::json(529, {{"error", QJsonObject{{"message", "busy"}}}}));
    EXPECT_EQ(claudeTurn("conv-a", 4, messages({"three"})).status, 529);
    EXPECT_EQ(relay.conversation("conv-a").size(), 4);

    // A restarted backend has lost it; "0" starts over with the whole list.
    relay.forgetConversations();
    EXPECT_TRUE(relay.conversation("conv-a").isEmpty());
    EXPECT_EQ(claudeTurn("conv-a", 4, messages({"three"})).code(), "conversation_unknown");
    relay.enqueue(FakeRelay::claude, assistant);
    EXPECT_EQ(claudeTurn("conv-a", 0, messages({"one", "two", "three"})).status, 200);
    EXPECT_EQ(relay.conversation("conv-a").size(), 4);
    EXPECT_EQ(relay.conversation("conv-a")[0].toObject().value("content").toString(), "one");

    // Without the conversation headers the relay cannot tell what to continue.
    EXPECT_EQ(post(FakeRelay::claude, messages({"x"})).status, 400);
    EXPECT_EQ(post(FakeRelay::claude, messages({"x"}),
                   {{"X-Ixo-Conversation", "conv-a"}, {"X-Ixo-Continues", "two"}})
                  .status,
              400);
}

TEST(FakeRelaySignIn, TheSignedInAccountReachesTheRelay) {
    test::LogFolder folder;
    AppPaths::overrideSupport(folder.path());
    VirtualClock clock;
    FakeBackend backend;
    FakeRelay relay{backend};
    IxoAccount account{std::make_shared<Keychain>(std::make_shared<MemorySecretStore>())};
    ASSERT_TRUE(signIn(backend, account));
    EXPECT_EQ(account.session()->accessToken, FakeRelay::defaultToken);

    relay.enqueue(FakeRelay::openAI, QJsonObject{{"id", "resp-1"}});
    std::optional<IxoAccount::Response> response;
    auto run = [&]() -> QCoro::Task<void> {
        const QByteArray method = "POST";
        const QByteArray body = "{}";
        response = co_await account.request(method, FakeRelay::openAI, body, 10);
    };
    auto task = run();
    ASSERT_TRUE(waitUntil([&] { return response.has_value(); }, 10000));
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(QJsonDocument::fromJson(response->data).object().value("id").toString(), "resp-1");
}

} // namespace
} // namespace ixo::test

// The fake backend, exercised through the same Qt clients the product uses.
#include "support/FakeBackend.h"
#include "support/EventLoop.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QWebSocket>

#include <gtest/gtest.h>

namespace ixo::test {
namespace {

using Reply = FakeBackend::Reply;
using Gate = FakeBackend::Gate;

struct Answer {
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray requestId; // the X-Request-Id response header
    QByteArray contentType;

    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

Answer answerOf(QNetworkReply* reply) {
    Answer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    answer.error = reply->error();
    answer.requestId = reply->rawHeader("X-Request-Id");
    answer.contentType = reply->rawHeader("Content-Type");
    return answer;
}

bool opened(QWebSocket& client) {
    return waitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; });
}

class FakeBackendTest : public ::testing::Test {
protected:
    FakeBackendTest() { nam.setProxy(QNetworkProxy::NoProxy); }

    // `target` is a route-like "path?query" on the backend. The reply belongs to `nam`.
    QNetworkReply* send(const QByteArray& method, const QString& target,
                        const QByteArray& body = {},
                        const QList<FakeBackend::Header>& headers = {}) {
        QNetworkRequest request(backend.url(target));
        for (const auto& [name, value] : headers)
            request.setRawHeader(name, value);
        return nam.sendCustomRequest(request, method, body);
    }

    Answer finish(QNetworkReply* reply) {
        EXPECT_TRUE(waitUntil([reply] { return reply->isFinished(); }))
            << reply->url().toString().toStdString();
        return answerOf(reply);
    }

    Answer call(const QByteArray& method, const QString& target, const QByteArray& body = {},
                const QList<FakeBackend::Header>& headers = {}) {
        return finish(send(method, target, body, headers));
    }

    FakeBackend backend;
    QNetworkAccessManager nam;
};

TEST_F(FakeBackendTest, RoutesMatchMethodPathAndQuery) {
    backend.on("POST", "token?grant_type=password", Reply::json(200, {{"route", "password"}}));
    backend.on("POST", "token?grant_type=refresh_token", Reply::json(200, {{"route", "refresh"}}));
    backend.on("GET", "v1/me", Reply::json(200, {{"route", "me"}}));
    backend.on("GET", "v1/me?view=full", Reply::json(200, {{"route", "full"}}));
    backend.on("get", "/search?a=1&b=2", Reply::json(200, {{"route", "search"}}));

    struct Case {
        QByteArray method;
        QString target;
        QString route; // empty: unscripted, 404
    };
    const QList<Case> cases = {
        {"POST", "token?grant_type=password", "password"},
        {"POST", "token?grant_type=refresh_token", "refresh"},
        {"POST", "token", ""},
        {"POST", "token?grant_type=other", ""},
        {"POST", "token?grant_type=password&client=ixo", ""},
        {"GET", "v1/me", "me"},
        {"GET", "v1/me?fields=name", "me"},
        {"GET", "v1/me?view=full", "full"},
        {"POST", "v1/me", ""},
        {"GET", "v1/me/", ""},
        {"GET", "v1", ""},
        {"GET", "search?b=2&a=1", "search"},
        {"GET", "search?a=%31&b=2", "search"},
        {"GET", "search?a=1", ""},
    };
    for (const Case& c : cases) {
        const Answer answer = call(c.method, c.target);
        const std::string what = (c.method + ' ' + c.target.toUtf8()).toStdString();
        if (c.route.isEmpty()) {
            EXPECT_EQ(answer.status, 404) << what;
            EXPECT_EQ(answer.json().value("error").toString(), "not_found") << what;
        } else {
            EXPECT_EQ(answer.status, 200) << what;
            EXPECT_EQ(answer.json().value("route").toString(), c.route) << what;
        }
    }
    // Unscripted requests are recorded like the others.
    EXPECT_EQ(backend.requests().size(), cases.size());
}

TEST_F(FakeBackendTest, QueuedRepliesComeInOrderBeforeTheHandler) {
    backend.enqueue("GET", "v1/me", Reply::json(401, {{"error", "expired"}}));
    backend.enqueue("GET", "v1/me", Reply::json(200, {{"from", "queue"}}));
    backend.on("GET", "v1/me", Reply::json(200, {{"from", "handler"}}));
    backend.enqueue("POST", "v1/jobs", Reply::empty(503));

    struct Step {
        QByteArray method;
        QString target;
        int status;
        QString from;
    };
    const QList<Step> steps = {
        {"GET", "v1/me", 401, ""},
        {"GET", "v1/me", 200, "queue"},
        {"GET", "v1/me", 200, "handler"},
        {"GET", "v1/me", 200, "handler"},
        {"POST", "v1/jobs", 503, ""},
        {"POST", "v1/jobs", 404, ""}, // the queue is used up and there is no handler
    };
    for (int i = 0; i < steps.size(); ++i) {
        const Answer answer = call(steps[i].method, steps[i].target);
        EXPECT_EQ(answer.status, steps[i].status) << "step " << i;
        if (!steps[i].from.isEmpty()) {
            EXPECT_EQ(answer.json().value("from").toString(), steps[i].from) << "step " << i;
        }
    }
}

TEST_F(FakeBackendTest, RecordsEachRequestAndHandsItToTheHandler) {
    backend.on("POST", "v1/notes", [](const FakeBackend::Request& request) {
        return Reply::json(201, {{"trace", QString::fromUtf8(request.header("x-trace-id"))},
                                 {"title", request.json ? request.json->value("title")
                                                        : QJsonValue("none")}})
            .withHeader("X-Request-Id", "r-7")
            .withHeader("content-type", "application/vnd.ixo+json");
    });
    EXPECT_FALSE(backend.waitForRequests(1, 0));

    const QByteArray noteBody = R"({"title":"Milk","tags":["shopping"]})";
    const Answer created = call("POST", "v1/notes?draft=1", noteBody,
                                {{"Authorization", "Bearer tok-1"},
                                 {"X-Trace-Id", "t-42"},
                                 {"Content-Type", "application/json"}});
    EXPECT_EQ(created.status, 201);
    EXPECT_EQ(created.json().value("trace").toString(), "t-42");
    EXPECT_EQ(created.json().value("title").toString(), "Milk");
    EXPECT_EQ(created.requestId, "r-7");
    EXPECT_EQ(created.contentType, "application/vnd.ixo+json") << "replaced, not sent twice";

    EXPECT_EQ(call("POST", "v1/notes", "plain words", {{"Content-Type", "text/plain"}})
                  .json()
                  .value("title"),
              "none");
    call("POST", "v1/notes", "[1,2]", {{"Content-Type", "application/json"}});
    call("GET", "v1/other");
    ASSERT_TRUE(backend.waitForRequests(4));

    QStringList order;
    for (const auto& request : backend.requests())
        order << request.method + ' ' + request.path;
    EXPECT_EQ(order,
              QStringList({"POST v1/notes", "POST v1/notes", "POST v1/notes", "GET v1/other"}));

    const QList<FakeBackend::Request> notes = backend.requestsTo("v1/notes");
    ASSERT_EQ(notes.size(), 3);
    const FakeBackend::Request& first = notes[0];
    EXPECT_EQ(first.query, "draft=1");
    EXPECT_EQ(first.queryItem("draft"), "1");
    EXPECT_EQ(first.header("authorization"), "Bearer tok-1");
    EXPECT_EQ(first.header("AUTHORIZATION"), "Bearer tok-1");
    EXPECT_FALSE(first.hasHeader("x-missing"));
    EXPECT_TRUE(first.header("x-missing").isEmpty());
    EXPECT_EQ(first.body, noteBody);
    ASSERT_TRUE(first.json.has_value());
    EXPECT_EQ(first.json->value("tags").toArray().first().toString(), "shopping");
    EXPECT_FALSE(first.webSocketUpgrade);

    EXPECT_EQ(notes[1].body, "plain words");
    EXPECT_FALSE(notes[1].json.has_value());
    EXPECT_FALSE(notes[2].json.has_value()) << "a JSON array is not an object";

    EXPECT_EQ(backend.requestsTo("v1/notes?draft=1").size(), 1);
    EXPECT_EQ(backend.lastRequest().path, "v1/other");
}

TEST_F(FakeBackendTest, HeldRepliesGoOutWhenTheirGateIsReleased) {
    const auto gateA = std::make_shared<Gate>();
    const auto gateB = std::make_shared<Gate>();
    backend.on("GET", "slow/a", Reply::json(200, {{"id", "a"}}).heldUntil(gateA));
    backend.on("GET", "slow/b", Reply::json(200, {{"id", "b"}}).heldUntil(gateB));

    QNetworkReply* a = send("GET", "slow/a");
    QNetworkReply* b = send("GET", "slow/b");
    ASSERT_TRUE(backend.waitForRequests(2));
    EXPECT_EQ(backend.pendingReplies(), 2);
    EXPECT_EQ(gateA->waiting(), 1);
    // A full round trip on another connection: answers written at arrival would be in by now.
    EXPECT_EQ(call("GET", "ping").status, 404);
    EXPECT_FALSE(a->isFinished());
    EXPECT_FALSE(b->isFinished());

    // Released out of order: each answer goes to its own request.
    gateB->release();
    EXPECT_EQ(finish(b).json().value("id").toString(), "b");
    EXPECT_FALSE(a->isFinished());
    gateA->release();
    EXPECT_EQ(finish(a).json().value("id").toString(), "a");
    EXPECT_EQ(backend.pendingReplies(), 0);
    EXPECT_EQ(gateA->waiting(), 0);

    // A released gate stays open.
    EXPECT_EQ(call("GET", "slow/a").json().value("id").toString(), "a");
}

TEST_F(FakeBackendTest, ClientThatGivesUpLeavesNothingParked) {
    const auto gate = std::make_shared<Gate>();
    backend.on("GET", "stuck", Reply::never());
    backend.on("GET", "held", Reply::json(200, {{"ok", true}}).heldUntil(gate));

    QNetworkReply* stuck = send("GET", "stuck");
    QNetworkReply* held = send("GET", "held");
    ASSERT_TRUE(backend.waitForRequests(2));
    EXPECT_EQ(backend.pendingReplies(), 2);

    // What a client's own time-out does.
    stuck->abort();
    held->abort();
    EXPECT_EQ(stuck->error(), QNetworkReply::OperationCanceledError);
    ASSERT_TRUE(waitUntil([&] { return backend.pendingReplies() == 0; }));
    EXPECT_EQ(gate->waiting(), 0);

    gate->release(); // nobody left to answer
    EXPECT_EQ(call("GET", "held").status, 200);
}

TEST_F(FakeBackendTest, HangUpClosesTheConnectionWithoutAnAnswer) {
    backend.on("GET", "drop", Reply::hangUp());
    const Answer answer = call("GET", "drop");
    EXPECT_EQ(answer.status, 0);
    EXPECT_EQ(answer.error, QNetworkReply::RemoteHostClosedError);
}

TEST_F(FakeBackendTest, BackendsSideBySideKeepToThemselves) {
    FakeBackend other;
    backend.on("GET", "who", Reply::json(200, {{"name", "first"}}));
    other.on("GET", "who", Reply::json(200, {{"name", "second"}}));
    EXPECT_NE(backend.port(), 0);
    EXPECT_NE(other.port(), backend.port());

    QNetworkReply* reply = nam.get(QNetworkRequest(other.url("who")));
    EXPECT_EQ(finish(reply).json().value("name").toString(), "second");
    EXPECT_EQ(call("GET", "who").json().value("name").toString(), "first");
    EXPECT_EQ(other.requests().size(), 1);
    EXPECT_EQ(backend.requests().size(), 1);
}

TEST_F(FakeBackendTest, WebSocketRoundTripsTextAndBinaryAndSeesTheUpgrade) {
    backend.onWebSocket("v1/live/sessions", [](FakeWebSocket& socket) {
        QObject::connect(&socket, &FakeWebSocket::textReceived, &socket,
                         [&socket](const QString& text) { socket.sendText(text); });
        QObject::connect(&socket, &FakeWebSocket::binaryReceived, &socket,
                         [&socket](const QByteArray& data) { socket.sendBinary(data); });
    });

    QWebSocket client;
    client.setProxy(QNetworkProxy::NoProxy);
    QStringList texts;
    QList<QByteArray> binaries;
    QObject::connect(&client, &QWebSocket::textMessageReceived,
                     [&](const QString& text) { texts << text; });
    QObject::connect(&client, &QWebSocket::binaryMessageReceived,
                     [&](const QByteArray& data) { binaries << data; });

    // The client derives the socket address from the HTTP one, as the product does.
    QUrl address = backend.url("v1/live/sessions?model=fast");
    address.setScheme("ws");
    QNetworkRequest request(address);
    request.setRawHeader("Authorization", "Bearer live-token");
    client.open(request);
    ASSERT_TRUE(backend.waitForSockets(1));
    ASSERT_TRUE(opened(client));

    FakeWebSocket* server = backend.lastSocket();
    EXPECT_EQ(server->request().header("authorization"), "Bearer live-token");
    EXPECT_EQ(server->request().path, "v1/live/sessions");
    EXPECT_EQ(server->request().queryItem("model"), "fast");
    EXPECT_EQ(server->request().url.scheme(), "ws");
    EXPECT_TRUE(backend.lastRequest().webSocketUpgrade);

    const QString update = R"({"type":"session.update","voice":"calm"})";
    const QByteArray pcm("\x00\x01\xfe\xff", 4);
    client.sendTextMessage(update);
    client.sendBinaryMessage(pcm);
    client.sendTextMessage("not json");
    ASSERT_TRUE(server->waitForMessages(3));
    ASSERT_TRUE(waitUntil([&] { return texts.size() == 2 && binaries.size() == 1; }));
    EXPECT_EQ(texts, QStringList({update, "not json"}));
    EXPECT_EQ(binaries.first(), pcm);

    const auto& messages = server->messages();
    ASSERT_TRUE(messages[0].json.has_value());
    EXPECT_EQ(messages[0].json->value("type").toString(), "session.update");
    EXPECT_TRUE(messages[1].binary);
    EXPECT_EQ(messages[1].data, pcm);
    EXPECT_FALSE(messages[2].json.has_value());
    EXPECT_EQ(messages[2].text(), "not json");
    EXPECT_EQ(server->jsonMessages().size(), 1);
    EXPECT_EQ(server->binaryMessages(), QList<QByteArray>({pcm}));

    // Frames the test sends on its own.
    server->sendJson({{"type", "response.done"}});
    ASSERT_TRUE(waitUntil([&] { return texts.size() == 3; }));
    EXPECT_EQ(QJsonDocument::fromJson(texts.last().toUtf8()).object().value("type"),
              "response.done");
}

TEST_F(FakeBackendTest, WebSocketClosesFromEitherSideWithACode) {
    backend.onWebSocket("live");
    const QUrl address = backend.wsBaseUrl().resolved(QUrl("live"));

    QWebSocket first;
    first.setProxy(QNetworkProxy::NoProxy);
    first.open(address);
    ASSERT_TRUE(backend.waitForSockets(1));
    ASSERT_TRUE(opened(first));
    backend.lastSocket()->close(4001, "session expired");
    ASSERT_TRUE(waitUntil([&] { return first.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(int(first.closeCode()), 4001);
    EXPECT_EQ(first.closeReason(), "session expired");

    QWebSocket second;
    second.setProxy(QNetworkProxy::NoProxy);
    second.open(address);
    ASSERT_TRUE(backend.waitForSockets(2));
    ASSERT_TRUE(opened(second));
    second.close(QWebSocketProtocol::CloseCodeNormal, "bye");
    FakeWebSocket* server = backend.lastSocket();
    ASSERT_TRUE(server->waitForDisconnected());
    EXPECT_EQ(server->closeCode(), 1000);
    EXPECT_EQ(server->closeReason(), "bye");
}

TEST_F(FakeBackendTest, RefusedUpgradesAnswerWithAnHttpStatus) {
    backend.refuseWebSocket("v1/live/sessions", Reply::json(401, {{"error", "expired"}}));
    backend.onWebSocket("v1/live/sessions", {},
                        [](const FakeBackend::Request& request) -> std::optional<Reply> {
                            if (request.header("authorization") != "Bearer good")
                                return Reply::json(403, {{"error", "bad token"}});
                            return std::nullopt;
                        });

    struct Case {
        QByteArray token;
        QString path;
        int refusedWith; // 0: accepted
    };
    const QList<Case> cases = {
        {"Bearer good", "v1/live/sessions", 401}, // the queued refusal comes first
        {"Bearer bad", "v1/live/sessions", 403},
        {"Bearer good", "v1/elsewhere", 404},
        {"Bearer good", "v1/live/sessions", 0},
    };
    for (const Case& c : cases) {
        const std::string what = (c.token + ' ' + c.path.toUtf8()).toStdString();
        QWebSocket client;
        client.setProxy(QNetworkProxy::NoProxy);
        bool failed = false;
        // Qt 6.4 names this signal error(); errorOccurred() came later.
        QObject::connect(&client, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error),
                         [&] { failed = true; });
        QNetworkRequest request(backend.wsBaseUrl().resolved(QUrl(c.path)));
        request.setRawHeader("Authorization", c.token);
        client.open(request);
        ASSERT_TRUE(waitUntil([&] {
            return client.state() == QAbstractSocket::ConnectedState ||
                   (failed && client.state() == QAbstractSocket::UnconnectedState);
        })) << what;

        if (c.refusedWith == 0) {
            EXPECT_EQ(client.state(), QAbstractSocket::ConnectedState) << what;
        } else {
            EXPECT_NE(client.state(), QAbstractSocket::ConnectedState) << what;
            EXPECT_TRUE(client.errorString().contains(QString::number(c.refusedWith)))
                << what << ": " << client.errorString().toStdString();
        }
        const FakeBackend::Request upgrade = backend.lastRequest();
        EXPECT_TRUE(upgrade.webSocketUpgrade) << what;
        EXPECT_EQ(upgrade.path, c.path) << what;
        EXPECT_EQ(upgrade.header("authorization"), c.token) << what;
    }
    EXPECT_EQ(backend.requests().size(), cases.size());
    EXPECT_EQ(backend.sockets().size(), 1);
}

TEST(FakeBackendShutdown, DestroyingTheBackendClosesItsConnections) {
    auto backend = std::make_unique<FakeBackend>();
    backend->onWebSocket("live");
    backend->on("GET", "stuck", Reply::never());

    QWebSocket client;
    client.setProxy(QNetworkProxy::NoProxy);
    client.open(backend->wsBaseUrl().resolved(QUrl("live")));
    ASSERT_TRUE(backend->waitForSockets(1));
    ASSERT_TRUE(opened(client));

    QNetworkAccessManager nam;
    nam.setProxy(QNetworkProxy::NoProxy);
    std::unique_ptr<QNetworkReply> stuck(nam.get(QNetworkRequest(backend->url("stuck"))));
    ASSERT_TRUE(backend->waitForRequests(2));

    backend.reset();
    ASSERT_TRUE(waitUntil([&] {
        return stuck->isFinished() && client.state() == QAbstractSocket::UnconnectedState;
    }));
    EXPECT_NE(stuck->error(), QNetworkReply::NoError);
    EXPECT_EQ(client.closeCode(), QWebSocketProtocol::CloseCodeGoingAway);
}

} // namespace
} // namespace ixo::test

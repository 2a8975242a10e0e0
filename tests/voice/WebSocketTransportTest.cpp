// The live WebSocket against the fake backend on loopback: framing and event ids, the audio
// message, start before open, keep-alive pings, the ways a session ends, and bad input from
// the server. Network waits are real; every time-out runs on virtual time.
#include "voice/WebSocketTransport.h"
#include "account/IxoService.h"
#include "base/AppPaths.h"
#include "base/Json.h"
#include "base/Log.h"
#include "support/EventLoop.h"
#include "support/FakeBackend.h"
#include "support/ScriptedTransport.h"
#include "support/VirtualClock.h"

#include <QFile>
#include <QTemporaryDir>

#include "support/LogFolder.h"
#include "support/TestServices.h"

#include <gtest/gtest.h>

#include <thread>

using namespace ixo;
using test::FakeBackend;
using test::FakeWebSocket;
using Reply = FakeBackend::Reply;

namespace {

const QString sessionsRoute = QStringLiteral("backend/v1/live/sessions");
const QString bearerToken = QStringLiteral("secret-token-123");

QJsonObject typed(const char* type) {
    return {{QStringLiteral("type"), QString::fromLatin1(type)}};
}

class WebSocketTransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.path());
        IxoService::use(test::loopbackServices(backend));
        backend.onWebSocket(sessionsRoute, {},
                            [this](const FakeBackend::Request&) { return refusal; });
    }

    // A transport whose callbacks record, in one list, what it reported and in which order.
    std::shared_ptr<WebSocketTransport> make(WebSocketTransport::Options options = {}) {
        auto transport = WebSocketTransport::create(bearerToken, QStringLiteral("user-1"), options);
        transport->onOpen = [this] { happened.append(QStringLiteral("open")); };
        transport->onEvent = [this](const QJsonObject& event) {
            events.append(event);
            happened.append(QStringLiteral("event ") +
                            event.value(QStringLiteral("type")).toString());
        };
        transport->onDisconnect = [this](const std::optional<QString>& reason) {
            disconnects.append(reason);
            happened.append(QStringLiteral("disconnect"));
        };
        return transport;
    }

    // Opens `transport` and waits for both ends of the handshake.
    FakeWebSocket* connect(WebSocketTransport& transport) {
        const int before = int(backend.sockets().size());
        transport.open();
        EXPECT_TRUE(backend.waitForSockets(before + 1));
        EXPECT_TRUE(test::waitUntil([&] { return transport.isOpen() || transport.hasEnded(); }));
        return backend.sockets().value(before);
    }

    bool waitForEnd() {
        return test::waitUntil([&] { return !disconnects.isEmpty(); });
    }

    QString log() {
        Log::flush();
        QFile file(Log::path());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    test::LogFolder folder;
    test::VirtualClock clock;
    FakeBackend backend;
    std::optional<Reply> refusal;
    QList<QJsonObject> events;
    QList<std::optional<QString>> disconnects;
    QStringList happened;
};

} // namespace

TEST_F(WebSocketTransportTest, HandshakeCarriesTheBearerTokenToTheLiveSessionsAddress) {
    auto transport = make();
    FakeWebSocket* server = connect(*transport);
    ASSERT_TRUE(server);
    EXPECT_EQ(server->request().path, sessionsRoute);
    EXPECT_EQ(server->request().header("authorization"), "Bearer " + bearerToken.toUtf8());
    EXPECT_EQ(happened, QStringList{QStringLiteral("open")});
    EXPECT_TRUE(transport->isWarm());
    EXPECT_EQ(transport->transportName(), QStringLiteral("WebSocket"));
}

// Sends two events, one with its own id, then another, through any transport.
static QStringList sendFour(LiveTransport& transport) {
    QJsonObject own = typed("response.create");
    own.insert(QStringLiteral("event_id"), QStringLiteral("ixo_early_1"));
    return {transport.send(typed("session.thinking.append")),
            transport.send(typed("response.item.create")), transport.send(own),
            transport.send(typed("response.create"))};
}

TEST_F(WebSocketTransportTest, EventIdsCountOnAroundTheCallersOwn) {
    auto transport = make();
    FakeWebSocket* server = connect(*transport);
    ASSERT_TRUE(server);

    const QStringList ids = sendFour(*transport);
    EXPECT_EQ(ids, (QStringList{QStringLiteral("ixo_1"), QStringLiteral("ixo_2"),
                                QStringLiteral("ixo_early_1"), QStringLiteral("ixo_3")}));
    // The scripted transport of the conversation's tests numbers them alike.
    test::ScriptedTransport scripted;
    EXPECT_EQ(sendFour(scripted), ids);

    ASSERT_TRUE(server->waitForMessages(4));
    const auto received = server->jsonMessages();
    ASSERT_EQ(received.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(received[i].value(QStringLiteral("event_id")).toString(), ids[i]);
        EXPECT_FALSE(server->messages()[i].binary);
    }
    EXPECT_EQ(received[3].value(QStringLiteral("type")).toString(),
              QStringLiteral("response.create"));
    // Written by our compact writer: slashes as they are, no spaces.
    QJsonObject withPath = typed("session.commentary.append");
    withPath.insert(QStringLiteral("content"), QStringLiteral("Saved to Documents/Notes"));
    transport->send(withPath);
    ASSERT_TRUE(server->waitForMessages(5));
    EXPECT_TRUE(server->messages()[4].data.contains(R"("content":"Saved to Documents/Notes")"));
}

TEST_F(WebSocketTransportTest, AudioGoesOutAsTheExactTextMessageFromAnyThread) {
    auto transport = make();
    FakeWebSocket* server = connect(*transport);
    ASSERT_TRUE(server);

    // 20 ms of 24 kHz mono 16-bit PCM, every byte value present.
    QByteArray pcm(960, Qt::Uninitialized);
    for (int i = 0; i < pcm.size(); ++i)
        pcm[i] = char(i * 7);
    const QByteArray expected =
        R"({"type":"session.input_audio.append","audio":")" + pcm.toBase64() + R"("})";
    transport->sendAudio(pcm);
    // The microphone's thread hands its chunks over the same way.
    std::thread microphone([&] { transport->sendAudio(pcm.left(4)); });
    microphone.join();

    ASSERT_TRUE(server->waitForMessages(2));
    EXPECT_FALSE(server->messages()[0].binary);
    EXPECT_EQ(server->messages()[0].data, expected);
    EXPECT_EQ(server->messages()[0].data.size(), 1328);
    EXPECT_EQ(server->messages()[1].data, R"({"type":"session.input_audio.append","audio":")" +
                                              pcm.left(4).toBase64() + R"("})");
    // Audio takes no event id.
    EXPECT_EQ(transport->send(typed("response.create")), QStringLiteral("ixo_1"));
}

// An event written as text goes out exactly as the same event sent as an object, its id first
// and counted with the others; from any thread; text that is no object is dropped.
TEST_F(WebSocketTransportTest, EventsWrittenAsTextGoOutAsTheSameFramesAsObjects) {
    auto transport = make();
    FakeWebSocket* server = connect(*transport);
    ASSERT_TRUE(server);

    const QJsonObject event{
        {QStringLiteral("type"), QStringLiteral("response.item.create")},
        {QStringLiteral("item"), QJsonObject{{QStringLiteral("call_id"), QStringLiteral("c/1")}}}};
    const QByteArray text = Json::compact(event);
    EXPECT_EQ(transport->send(event), QStringLiteral("ixo_1"));
    EXPECT_EQ(transport->sendText(text, QStringLiteral("response.item.create")),
              QStringLiteral("ixo_2"));
    QString fromThread;
    std::thread capture([&] { fromThread = transport->sendText("{}", QStringLiteral("empty")); });
    capture.join();
    EXPECT_EQ(fromThread, QStringLiteral("ixo_3"));
    EXPECT_EQ(transport->sendText("[1]", QStringLiteral("a list")), QString());

    ASSERT_TRUE(server->waitForMessages(3));
    QByteArray first = server->messages()[0].data;
    EXPECT_EQ(server->messages()[1].data, first.replace("ixo_1", "ixo_2"));
    EXPECT_EQ(server->messages()[2].data, R"({"event_id":"ixo_3"})");
    EXPECT_FALSE(server->messages()[1].binary);
    EXPECT_TRUE(log().contains(QStringLiteral("Dropped a list: its text is not a JSON object")));
}

TEST_F(WebSocketTransportTest, StartBeforeOpenSendsOnlyTheLastConfigurationFirstAndNeverPings) {
    auto transport = make();
    transport->start(QJsonObject{{QStringLiteral("model"), QStringLiteral("first")}});
    transport->start(QJsonObject{{QStringLiteral("model"), QStringLiteral("second")}});
    transport->send(typed("session.thinking.append"));
    FakeWebSocket* server = connect(*transport);
    ASSERT_TRUE(server);

    ASSERT_TRUE(server->waitForMessages(2));
    const auto received = server->jsonMessages();
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received[0].value(QStringLiteral("type")).toString(),
              QStringLiteral("session.start"));
    EXPECT_EQ(received[0]
                  .value(QStringLiteral("session"))
                  .toObject()
                  .value(QStringLiteral("model"))
                  .toString(),
              QStringLiteral("second"));
    EXPECT_TRUE(received[0].value(QStringLiteral("event_id")).isString());
    EXPECT_EQ(received[1].value(QStringLiteral("type")).toString(),
              QStringLiteral("session.thinking.append"));
    EXPECT_FALSE(transport->isWarm());

    // A started session does not ping, so a silent minute does not end it.
    clock.advance(seconds(60));
    EXPECT_TRUE(transport->isOpen());
    EXPECT_TRUE(disconnects.isEmpty());
}

TEST_F(WebSocketTransportTest, AnIdleSocketStaysWarmWhilePongsArriveAndEndsWhenTheyStop) {
    auto transport = make();
    FakeWebSocket* server = connect(*transport);
    ASSERT_TRUE(server);

    clock.advance(seconds(15)); // first ping
    ASSERT_TRUE(test::waitUntil([&] { return transport->lastHeardAt() == seconds(15); }));
    clock.advance(seconds(11));
    EXPECT_TRUE(transport->isWarm()); // heard 11 s ago

    // From here the event loop does not run, so no pong is heard: warm until 25 s after the
    // last one, and the ping after that finds the server silent.
    clock.advance(seconds(13.9));
    EXPECT_TRUE(transport->isWarm());
    clock.advance(seconds(0.1));
    EXPECT_FALSE(transport->isWarm());
    EXPECT_TRUE(transport->isOpen());
    clock.advance(seconds(5)); // the ping at 45 s
    ASSERT_EQ(disconnects.size(), 1);
    EXPECT_EQ(disconnects[0], QStringLiteral("Keep-alive ping failed: no answer for 30 s"));
    ASSERT_TRUE(server->waitForDisconnected());
    EXPECT_EQ(server->closeCode(), 1001);
}

TEST_F(WebSocketTransportTest, SessionClosedGivesTheEventThenOneOrderlyDisconnect) {
    auto transport = make();
    FakeWebSocket* server = connect(*transport);
    ASSERT_TRUE(server);
    transport->start({});

    server->sendJson({{QStringLiteral("type"), QStringLiteral("session.closed")},
                      {QStringLiteral("reason"), QStringLiteral("idle")}});
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(happened, (QStringList{QStringLiteral("open"), QStringLiteral("event session.closed"),
                                     QStringLiteral("disconnect")}));
    EXPECT_EQ(disconnects, QList<std::optional<QString>>{std::nullopt});
    ASSERT_TRUE(server->waitForDisconnected());
    EXPECT_EQ(server->closeCode(), 1000);

    // Nothing reports twice, whatever comes later.
    transport->hardClose();
    transport->close();
    clock.advance(seconds(10));
    EXPECT_EQ(disconnects.size(), 1);
}

TEST_F(WebSocketTransportTest, CloseEndsOnTheServersReplyOrHardClosesFourSecondsLater) {
    for (const bool serverAnswers : {true, false}) {
        SCOPED_TRACE(serverAnswers ? "server answers" : "server silent");
        disconnects.clear();
        happened.clear();
        auto transport = make();
        FakeWebSocket* server = connect(*transport);
        ASSERT_TRUE(server);
        transport->start({});
        transport->close();
        ASSERT_TRUE(server->waitForMessages(2));
        EXPECT_EQ(server->jsonMessages().last().value(QStringLiteral("type")).toString(),
                  QStringLiteral("session.close"));
        EXPECT_EQ(server->jsonMessages().last().value(QStringLiteral("event_id")).toString(),
                  QStringLiteral("ixo_2"));

        if (serverAnswers) {
            server->sendJson({{QStringLiteral("type"), QStringLiteral("session.closed")}});
            ASSERT_TRUE(waitForEnd());
        } else {
            clock.advance(seconds(3.9));
            EXPECT_TRUE(disconnects.isEmpty());
            EXPECT_TRUE(transport->isOpen());
            clock.advance(seconds(0.1));
        }
        EXPECT_EQ(disconnects, QList<std::optional<QString>>{std::nullopt});
        ASSERT_TRUE(server->waitForDisconnected());
        EXPECT_EQ(server->closeCode(), 1000);
        clock.advance(seconds(10));
        EXPECT_EQ(disconnects.size(), 1);
    }
}

TEST_F(WebSocketTransportTest, RefusedHandshakeReportsTheHttpStatusWithoutTheToken) {
    const struct {
        int status;
        Reply reply;
    } cases[] = {
        {401, Reply::json(401, {})},
        {403, Reply::json(403, {})},
        {503, Reply::json(503, {})},
        // The server keeps the connection for the next request: the refusal is read from the
        // reply itself, not from the connection's end, which never comes.
        {401, Reply::json(401, {{"error", "invalid token"}}).keptAlive()},
        {403, Reply::text(403, "forbidden").keptAlive()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.keepAlive ? "kept alive" : "closed");
        disconnects.clear();
        happened.clear();
        refusal = c.reply;
        auto transport = make();
        transport->open();
        ASSERT_TRUE(waitForEnd()) << c.status;
        EXPECT_EQ(disconnects,
                  QList<std::optional<QString>>{QStringLiteral("HTTP %1").arg(c.status)});
        EXPECT_FALSE(happened.contains(QStringLiteral("open")));
        // Ended once: nothing more comes when the handshake's deadline passes.
        clock.advance(seconds(20));
        EXPECT_EQ(disconnects.size(), 1);
    }
    EXPECT_FALSE(log().contains(bearerToken));
}

TEST_F(WebSocketTransportTest, AHandshakeWithoutAnswerTimesOut) {
    refusal = Reply::never();
    auto transport = make();
    transport->open();
    ASSERT_TRUE(backend.waitForRequests(1));
    clock.advance(seconds(14.9));
    EXPECT_TRUE(disconnects.isEmpty());
    clock.advance(seconds(0.1));
    EXPECT_EQ(disconnects, QList<std::optional<QString>>{
                               QStringLiteral("The WebSocket handshake timed out after 15 s")});
}

TEST_F(WebSocketTransportTest, AnAddressItCannotTryFailsAtOnce) {
    WebSocketTransport::Options options;
    options.address = QUrl(QStringLiteral("ftp://127.0.0.1/v1/live/sessions"));
    auto transport = make(options);
    transport->open();
    EXPECT_TRUE(disconnects.isEmpty()); // never from inside open()
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(disconnects.size(), 1);
    ASSERT_TRUE(disconnects[0].has_value());
    EXPECT_FALSE(disconnects[0]->contains(QStringLiteral("timed out")));
}

TEST_F(WebSocketTransportTest, TheServersEndingsGiveTheirReasons) {
    struct Case {
        const char* name;
        std::function<void(FakeWebSocket&)> end;
        std::optional<QString> reason; // nullopt: orderly
    };
    const QList<Case> cases{
        {"normal close", [](FakeWebSocket& s) { s.close(1000); }, std::nullopt},
        {"close with a reason",
         [](FakeWebSocket& s) { s.close(4001, QStringLiteral("Session expired")); },
         QStringLiteral("Session expired")},
        {"close with an error code", [](FakeWebSocket& s) { s.close(1011); },
         QStringLiteral("Connection closed (1011)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        disconnects.clear();
        auto transport = make();
        FakeWebSocket* server = connect(*transport);
        ASSERT_TRUE(server);
        c.end(*server);
        ASSERT_TRUE(waitForEnd());
        EXPECT_EQ(disconnects, QList<std::optional<QString>>{c.reason});
    }

    // A connection lost without a closing handshake is never an orderly end.
    disconnects.clear();
    auto transport = make();
    FakeWebSocket* server = connect(*transport);
    ASSERT_TRUE(server);
    server->abort();
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(disconnects.size(), 1);
    ASSERT_TRUE(disconnects[0].has_value());
    EXPECT_FALSE(disconnects[0]->isEmpty());
}

TEST_F(WebSocketTransportTest, BadInputIsSkippedAndLoggedWithoutItsContents) {
    auto transport = make();
    FakeWebSocket* server = connect(*transport);
    ASSERT_TRUE(server);

    server->sendText(QStringLiteral("private words, not JSON"));
    server->sendText(QStringLiteral("[1, 2]"));
    server->sendJson({{QStringLiteral("delta"), QStringLiteral("no type")}});
    server->sendBinary(R"({"type": "session.unheard_of", "n": 1})");
    server->sendJson({{QStringLiteral("type"), QStringLiteral("session.started")}});
    ASSERT_TRUE(test::waitUntil([&] { return events.size() == 2; }));
    // Unknown types are the protocol's to judge, so they pass; binary frames are read too.
    EXPECT_EQ(events[0].value(QStringLiteral("type")).toString(),
              QStringLiteral("session.unheard_of"));
    EXPECT_EQ(events[1].value(QStringLiteral("type")).toString(),
              QStringLiteral("session.started"));
    EXPECT_TRUE(transport->isOpen());

    const QString lines = log();
    EXPECT_EQ(lines.count(QStringLiteral("skipped a message that is not a JSON object")), 2);
    EXPECT_EQ(lines.count(QStringLiteral("skipped an event without a type")), 1);
    EXPECT_FALSE(lines.contains(QStringLiteral("private words")));
}

TEST_F(WebSocketTransportTest, AMessageOverTheLimitEndsTheTransportWithAReason) {
    WebSocketTransport::Options options;
    options.maxMessageBytes = 1024;
    auto transport = make(options);
    FakeWebSocket* server = connect(*transport);
    ASSERT_TRUE(server);

    server->sendJson({{QStringLiteral("type"), QStringLiteral("session.output_audio.delta")},
                      {QStringLiteral("delta"), QString(4096, QLatin1Char('A'))}});
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(disconnects, QList<std::optional<QString>>{LiveTransport::messageTooLarge});
    EXPECT_TRUE(log().contains(QStringLiteral("over the limit (1024 bytes here)")));
    EXPECT_FALSE(log().contains(QStringLiteral("AAAA")));
}

TEST_F(WebSocketTransportTest, EventsKeepTheirOrderWhateverTheirSizeUpToTheLimit) {
    auto transport = make();
    FakeWebSocket* server = connect(*transport);
    ASSERT_TRUE(server);
    // Large ones are read off the main thread; those behind them wait their turn.
    const int large = int(Json::offMainThreadFrom) + 1000;
    const QList<int> sizes{10, large, 10, 4 * large, 10, large, 10};
    for (int i = 0; i < sizes.size(); ++i)
        server->sendJson({{QStringLiteral("type"), QStringLiteral("e%1").arg(i)},
                          {QStringLiteral("delta"), QString(sizes[i], QLatin1Char('A'))}});
    ASSERT_TRUE(test::waitUntil([&] { return events.size() == sizes.size(); }));
    for (int i = 0; i < sizes.size(); ++i) {
        EXPECT_EQ(events[i].value(QStringLiteral("type")).toString(), QStringLiteral("e%1").arg(i));
        EXPECT_EQ(events[i].value(QStringLiteral("delta")).toString().size(), sizes[i]);
    }
    EXPECT_TRUE(transport->isOpen());

    // Past the limit, which is well above what the model sends, the transport ends.
    const QString over(int(LiveTransport::maxIncomingMessage), QLatin1Char('A'));
    server->sendJson({{QStringLiteral("type"), QStringLiteral("session.output_audio.delta")},
                      {QStringLiteral("delta"), over}});
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(events.size(), sizes.size());
    EXPECT_EQ(disconnects, QList<std::optional<QString>>{LiveTransport::messageTooLarge});
}

TEST_F(WebSocketTransportTest, EventsThatCannotGoOutAreLoggedByTypeAndReported) {
    // Sent while connecting, then the connection fails: the disconnect tells the sender, the
    // log names what was lost.
    refusal = Reply::json(401, {});
    auto refused = make();
    refused->open();
    EXPECT_EQ(refused->send(typed("response.item.create")), QStringLiteral("ixo_1"));
    refused->start({});
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(disconnects, QList<std::optional<QString>>{QStringLiteral("HTTP 401")});
    EXPECT_TRUE(log().contains(QStringLiteral(
        "WebSocket ended before 2 queued event(s) went out: session.start, response.item.create")));

    // Sent after the end: the id still comes back, the log says it was dropped, and the
    // one disconnect already told the sender.
    EXPECT_EQ(refused->send(typed("response.create")), QStringLiteral("ixo_3"));
    EXPECT_TRUE(log().contains(QStringLiteral("Dropped response.create: the WebSocket has ended")));
    EXPECT_EQ(disconnects.size(), 1);

    // A transport never opened ends once, on the first hard close.
    disconnects.clear();
    auto unopened = make();
    unopened->send(typed("session.thinking.append"));
    unopened->hardClose();
    unopened->hardClose();
    EXPECT_EQ(disconnects, QList<std::optional<QString>>{std::nullopt});
    EXPECT_TRUE(log().contains(QStringLiteral(
        "WebSocket ended before 1 queued event(s) went out: session.thinking.append")));
}

TEST_F(WebSocketTransportTest, ACallbackMayDropTheLastReference) {
    auto transport = make();
    FakeWebSocket* server = connect(*transport);
    ASSERT_TRUE(server);
    std::weak_ptr<WebSocketTransport> weak = transport;
    transport->onEvent = [&](const QJsonObject&) { transport.reset(); };
    transport->onDisconnect = [&](const std::optional<QString>& reason) {
        disconnects.append(reason);
    };
    server->sendJson({{QStringLiteral("type"), QStringLiteral("session.closed")}});
    ASSERT_TRUE(test::waitUntil([&] { return weak.expired() && !transport; }));
    // Deleted on the event loop, after its callbacks returned; the closing went out.
    ASSERT_TRUE(server->waitForDisconnected());
}

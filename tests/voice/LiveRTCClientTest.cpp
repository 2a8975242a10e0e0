// The WebRTC transport with a scripted peer on virtual time, against the fake backend on loopback
// for the signalling and the side channel: which path each event takes and in which order, the
// session start, the ways a session ends, and the failure memory. Network waits are real; every
// time-out runs on virtual time.
#include "voice/LiveRTCClient.h"
#include "account/IxoService.h"
#include "base/AppPaths.h"
#include "base/Json.h"
#include "base/JsonAsync.h"
#include "base/Log.h"
#include "support/EventLoop.h"
#include "support/FakeBackend.h"
#include "support/LogFolder.h"
#include "support/TestServices.h"
#include "support/VirtualClock.h"
#include "voice/DirectVoiceFailures.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ixo;
using test::FakeBackend;
using test::FakeWebSocket;
using Reply = FakeBackend::Reply;

namespace {

const QString prefix = QStringLiteral("backend/");
const QString token = QStringLiteral("secret-token-123");
const QString sessionName = QStringLiteral("sess_1");

QJsonObject typed(const QString& type) {
    return {{QStringLiteral("type"), type}};
}

// An event whose compact text is about `bytes` long.
QJsonObject sized(const QString& type, int bytes) {
    QJsonObject event = typed(type);
    event.insert(QStringLiteral("pad"), QString(bytes, QLatin1Char('x')));
    return event;
}

QString typeOf(const QByteArray& text) {
    return Json::parseObject(text).value_or(QJsonObject()).value(QStringLiteral("type")).toString();
}

// What the scripted peer was asked and what the test makes it report. Outlives the peer.
struct PeerScript {
    WebRtcPeer::Handlers handlers;
    std::optional<WebRtcPeer::Options> options;
    bool unavailable = false;
    QString offerError;  // the offer fails with this when set
    QString answerError; // applying the answer fails with this when set
    QString appliedAnswer;
    bool channelOpen = false;
    bool closed = false;
    bool refuseSends = false;
    bool statsSilent = false; // the statistics request is never answered
    QList<QByteArray> sent;
    QList<QByteArray> microphone;
    WebRtcStats stats;
    std::shared_ptr<WebRtcPlayout> playout = std::make_shared<WebRtcPlayout>(4800);

    void openChannel() {
        channelOpen = true;
        handlers.channelOpened();
    }
    void closeChannel() {
        channelOpen = false;
        handlers.channelClosed();
    }
    void receive(const QByteArray& bytes) { handlers.message(bytes, false); }
    QStringList sentTypes() const {
        QStringList types;
        for (const QByteArray& text : sent)
            types.append(typeOf(text));
        return types;
    }
};

// Results come from the event loop, as the real peer's do.
void later(std::function<void()> fn) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

class ScriptedPeer final : public LiveRTCClient::Peer {
public:
    explicit ScriptedPeer(std::shared_ptr<PeerScript> script) : script(std::move(script)) {}
    void setHandlers(WebRtcPeer::Handlers handlers) override {
        script->handlers = std::move(handlers);
    }
    void createOffer(std::function<void(WebRtcPeer::Description)> done) override {
        later([s = script, done] {
            if (s->closed) return;
            if (s->offerError.isEmpty())
                done({QStringLiteral("v=0 offer"), {}});
            else
                done({{}, s->offerError});
        });
    }
    void setRemoteAnswer(const QString& sdp, std::function<void(QString)> done) override {
        script->appliedAnswer = sdp;
        later([s = script, done] {
            if (!s->closed) done(s->answerError);
        });
    }
    bool sendText(const QByteArray& utf8) override {
        if (script->closed || !script->channelOpen || script->refuseSends) return false;
        script->sent.append(utf8);
        return true;
    }
    void pushMicrophone(const QByteArray& pcm) override { script->microphone.append(pcm); }
    std::shared_ptr<WebRtcPlayout> playout() const override { return script->playout; }
    void stats(std::function<void(WebRtcStats)> done) override {
        if (script->statsSilent) return;
        later([s = script, done] {
            if (!s->closed) done(s->stats);
        });
    }
    void close() override { script->closed = true; }

private:
    std::shared_ptr<PeerScript> script;
};

class LiveRTCClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.path());
        IxoService::use(test::loopbackServices(backend));
        backend.onWebRtcOffer(prefix, [this](const FakeBackend::Request&) { return answer; });
        backend.onWebRtcSideChannel(prefix, sessionName, {},
                                    [this](const FakeBackend::Request&) { return sideRefusal; });
    }

    std::shared_ptr<LiveRTCClient> make() {
        LiveRTCClient::Options options;
        options.loopbackOnly = true;
        options.peerFactory =
            [s = script](
                const WebRtcPeer::Options& peerOptions) -> std::unique_ptr<LiveRTCClient::Peer> {
            s->options = peerOptions;
            if (s->unavailable) return nullptr;
            return std::make_unique<ScriptedPeer>(s);
        };
        auto client = LiveRTCClient::create(token, options);
        client->onEvent = [this](const QJsonObject& event) { events.append(event); };
        client->onDisconnect = [this](const std::optional<QString>& reason) {
            disconnects.append(reason);
        };
        return client;
    }

    // Starts `client` and waits until the answer is applied and the side channel is open (or
    // the client ended).
    FakeWebSocket* begin(LiveRTCClient& client) {
        const int before = int(backend.sockets().size());
        client.start(config);
        EXPECT_TRUE(test::waitUntil([&] {
            clock.runDue();
            return client.hasEnded() ||
                   (!script->appliedAnswer.isEmpty() && client.sideChannelIsOpen() &&
                    backend.sockets().size() > before);
        }));
        return backend.sockets().value(before);
    }

    bool waitForEnd() {
        return test::waitUntil([&] {
            clock.runDue();
            return !disconnects.isEmpty();
        });
    }

    QStringList sessionStarts() const {
        QStringList ids;
        for (const QJsonObject& event : events)
            if (event.value(QStringLiteral("type")).toString() == QLatin1String("session.started"))
                ids.append(event.value(QStringLiteral("session"))
                               .toObject()
                               .value(QStringLiteral("id"))
                               .toString());
        return ids;
    }

    QString log() {
        Log::flush();
        QFile file(Log::path());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    test::LogFolder folder;
    test::VirtualClock clock;
    FakeBackend backend;
    std::shared_ptr<PeerScript> script = std::make_shared<PeerScript>();
    Reply answer = FakeBackend::webRtcAnswer(QStringLiteral("v=0 answer"), sessionName,
                                             QStringLiteral("inst-7"));
    std::optional<Reply> sideRefusal;
    const QJsonObject config{{QStringLiteral("model"), QStringLiteral("voice-1")},
                             {QStringLiteral("instructions"), QStringLiteral("Be brief.")}};
    QList<QJsonObject> events;
    QList<std::optional<QString>> disconnects;
};

} // namespace

TEST_F(LiveRTCClientTest, PostsTheOfferWithTheSessionAndOpensTheSideChannel) {
    auto client = make();
    FakeWebSocket* side = begin(*client);
    ASSERT_TRUE(side);
    EXPECT_EQ(client->transportName(), QStringLiteral("WebRTC"));
    ASSERT_TRUE(script->options);
    EXPECT_EQ(script->options->channelId, 4);
    EXPECT_TRUE(script->options->loopbackOnly);

    const auto offers = backend.requestsTo(prefix + QStringLiteral("v1/live/webrtc"));
    ASSERT_EQ(offers.size(), 1);
    const FakeBackend::Request& offer = offers.first();
    EXPECT_EQ(offer.method, "POST");
    EXPECT_EQ(offer.header("authorization"), "Bearer " + token.toUtf8());
    EXPECT_EQ(offer.header("content-type"), "application/json");
    ASSERT_TRUE(offer.json);
    EXPECT_EQ(offer.json->value(QStringLiteral("sdp")).toString(), QStringLiteral("v=0 offer"));
    EXPECT_EQ(offer.json->value(QStringLiteral("session")).toObject(), config);
    EXPECT_EQ(Json::integer(*offer.json, QStringLiteral("dcid")), 4);

    EXPECT_EQ(script->appliedAnswer, QStringLiteral("v=0 answer"));
    EXPECT_EQ(client->sessionId(), sessionName);
    EXPECT_EQ(side->request().path, FakeBackend::webRtcSideChannelRoute(prefix, sessionName));
    EXPECT_EQ(side->request().header("authorization"), "Bearer " + token.toUtf8());
    EXPECT_TRUE(disconnects.isEmpty());

    const QString written = log();
    EXPECT_TRUE(written.contains(QStringLiteral("⏱ WebRTC session created in ")));
    EXPECT_FALSE(written.contains(token));
}

TEST_F(LiveRTCClientTest, TheSideChannelNamesTheBackendInstanceOnlyWhenTheAnswerHasAPlainOne) {
    struct Case {
        const char* name;
        std::optional<QString> instance;
        QByteArray header; // empty: no header
    };
    const Case cases[] = {
        {"no ixo member", std::nullopt, {}},
        {"an instance", QStringLiteral("inst-7"), "inst-7"},
        {"a header injection", QStringLiteral("inst\r\nX-Evil: 1"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer = FakeBackend::webRtcAnswer(QStringLiteral("v=0 answer"), sessionName, c.instance);
        script = std::make_shared<PeerScript>();
        auto client = make();
        FakeWebSocket* side = begin(*client);
        ASSERT_TRUE(side);
        EXPECT_EQ(side->request().hasHeader("fly-force-instance-id"), !c.header.isEmpty());
        EXPECT_EQ(side->request().header("fly-force-instance-id"), c.header);
        EXPECT_FALSE(side->request().hasHeader("x-evil"));
        client->hardClose();
    }
}

TEST_F(LiveRTCClientTest, EventsSentBeforeTheChannelOpensGoOutInOrderWhenItOpens) {
    auto client = make();
    ASSERT_TRUE(begin(*client));

    QJsonObject own = typed(QStringLiteral("response.create"));
    own.insert(QStringLiteral("event_id"), QStringLiteral("mine_1"));
    QJsonObject withPath = typed(QStringLiteral("session.commentary.append"));
    withPath.insert(QStringLiteral("content"), QStringLiteral("Saved to Documents/Notes"));
    const QStringList ids{client->send(typed(QStringLiteral("conversation.item.create"))),
                          client->send(own), client->send(withPath),
                          client->sendText(R"({"type":"input.image"})", QStringLiteral("image"))};
    EXPECT_EQ(ids, (QStringList{QStringLiteral("ixo_1"), QStringLiteral("mine_1"),
                                QStringLiteral("ixo_2"), QStringLiteral("ixo_3")}));
    EXPECT_TRUE(script->sent.isEmpty());

    script->openChannel();
    ASSERT_EQ(script->sent.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Json::parseObject(script->sent[i])
                      .value_or(QJsonObject())
                      .value(QStringLiteral("event_id"))
                      .toString(),
                  ids[i]);
    EXPECT_TRUE(script->sent[2].contains(R"("content":"Saved to Documents/Notes")"));
    EXPECT_EQ(script->sent[3], R"({"event_id":"ixo_3","type":"input.image"})");
    EXPECT_TRUE(log().contains(QStringLiteral("⏱ WebRTC connected in ")));
    // Once open, an event goes at once.
    client->send(typed(QStringLiteral("response.cancel")));
    EXPECT_EQ(script->sentTypes().last(), QStringLiteral("response.cancel"));
}

TEST_F(LiveRTCClientTest, ALargeEventTakesTheSideChannelAndWhatFollowsWithinASecondFollowsIt) {
    auto client = make();
    FakeWebSocket* side = begin(*client);
    ASSERT_TRUE(side);
    script->openChannel();

    client->send(sized(QStringLiteral("large"), 40000));
    clock.advance(seconds(0.5));
    client->send(sized(QStringLiteral("small.after.half"), 100));
    clock.advance(seconds(1.0));
    client->send(sized(QStringLiteral("small.after.one.and.half"), 100));

    ASSERT_TRUE(side->waitForMessages(2));
    EXPECT_EQ(typeOf(side->messages()[0].data), QStringLiteral("large"));
    EXPECT_EQ(typeOf(side->messages()[1].data), QStringLiteral("small.after.half"));
    EXPECT_FALSE(side->messages()[0].binary);
    EXPECT_EQ(script->sentTypes(), QStringList{QStringLiteral("small.after.one.and.half")});
    // The limit itself still fits the data channel.
    const QByteArray exact = Json::compact(sized(QStringLiteral("exact"), 0));
    client->send(
        sized(QStringLiteral("exact"), int(LiveRTCClient::channelLimit) - int(exact.size()) -
                                           int(QByteArray(R"(,"event_id":"ixo_4")").size())));
    EXPECT_EQ(script->sent.last().size(), LiveRTCClient::channelLimit);
    EXPECT_TRUE(disconnects.isEmpty());
}

TEST_F(LiveRTCClientTest, ALargeEventWaitsForTheSideChannelAndSmallOnesStayBehindIt) {
    const auto gate = std::make_shared<FakeBackend::Gate>();
    answer = answer.heldUntil(gate);
    auto client = make();
    client->start(config);
    ASSERT_TRUE(backend.waitForRequests(1));
    script->openChannel();

    client->send(sized(QStringLiteral("first"), 100));
    client->send(sized(QStringLiteral("large"), 40000));
    client->send(sized(QStringLiteral("behind.large"), 100));
    clock.advance(seconds(1.5));
    // The second is over, but the large event still waits: this one waits behind it.
    client->send(sized(QStringLiteral("still.behind"), 100));
    EXPECT_EQ(script->sentTypes(), QStringList{QStringLiteral("first")});

    gate->release();
    ASSERT_TRUE(test::waitUntil([&] { return backend.lastSocket() != nullptr; }));
    FakeWebSocket* side = backend.lastSocket();
    ASSERT_TRUE(side->waitForMessages(3));
    QStringList onSide;
    for (const auto& message : side->messages())
        onSide.append(typeOf(message.data));
    EXPECT_EQ(onSide, (QStringList{QStringLiteral("large"), QStringLiteral("behind.large"),
                                   QStringLiteral("still.behind")}));
    EXPECT_EQ(script->sentTypes(), QStringList{QStringLiteral("first")});

    // Nothing waits any more: small events take the data channel again.
    client->send(sized(QStringLiteral("later"), 100));
    EXPECT_EQ(script->sentTypes().last(), QStringLiteral("later"));
    EXPECT_TRUE(disconnects.isEmpty());
}

TEST_F(LiveRTCClientTest, ALargeEventQueuedForAnUnreachableSideChannelEndsTheTransport) {
    sideRefusal = Reply::text(503, "busy");
    auto client = make();
    const QString id = client->send(sized(QStringLiteral("input.image"), 40000));
    EXPECT_EQ(id, QStringLiteral("ixo_1"));
    client->start(config);
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(disconnects.size(), 1);
    ASSERT_TRUE(disconnects[0]);
    EXPECT_TRUE(disconnects[0]->startsWith(
        QStringLiteral("The WebRTC side channel is closed; an event of ")))
        << disconnects[0]->toStdString();
    EXPECT_TRUE(disconnects[0]->endsWith(QStringLiteral(" bytes could not be sent")));
    const QString written = log();
    EXPECT_TRUE(written.contains(QStringLiteral("Sideband closed: ")));
    EXPECT_TRUE(written.contains(QStringLiteral("Couldn't send input.image")));
    EXPECT_TRUE(script->closed);
}

TEST_F(LiveRTCClientTest, ASideChannelThatClosedTakesNoMoreEventsButTheDataChannelGoesOn) {
    auto client = make();
    FakeWebSocket* side = begin(*client);
    ASSERT_TRUE(side);
    script->openChannel();
    client->send(sized(QStringLiteral("large"), 40000));
    ASSERT_TRUE(side->waitForMessages(1));

    side->close(1011, QStringLiteral("instance going away"));
    ASSERT_TRUE(test::waitUntil([&] { return !client->sideChannelIsOpen(); }));
    EXPECT_TRUE(disconnects.isEmpty()); // the side channel alone ends nothing

    // Within the second after the large event: the data channel, not a dead end.
    client->send(sized(QStringLiteral("small"), 100));
    EXPECT_EQ(script->sentTypes(), QStringList{QStringLiteral("small")});
    EXPECT_TRUE(disconnects.isEmpty());

    const QString id = client->send(sized(QStringLiteral("input.image"), 50000));
    EXPECT_EQ(id, QStringLiteral("ixo_3"));
    ASSERT_EQ(disconnects.size(), 1);
    EXPECT_TRUE(disconnects[0] &&
                disconnects[0]->contains(QStringLiteral("side channel is closed")));
    EXPECT_TRUE(log().contains(QStringLiteral("Couldn't send input.image")));
}

TEST_F(LiveRTCClientTest, ADataChannelThatRefusesAnEventEndsTheTransport) {
    auto client = make();
    ASSERT_TRUE(begin(*client));
    script->openChannel();
    script->refuseSends = true;
    client->send(typed(QStringLiteral("response.create")));
    ASSERT_EQ(disconnects.size(), 1);
    EXPECT_TRUE(disconnects[0] && disconnects[0]->contains(QStringLiteral("data channel refused")));
    EXPECT_TRUE(log().contains(QStringLiteral("Couldn't send response.create")));
}

TEST_F(LiveRTCClientTest, ExactlyOneSessionStartReachesTheConversation) {
    enum class From { DataChannel, SideChannel, Nobody };
    struct Case {
        const char* name;
        From from;
        QStringList starts; // the ids of the session.started events delivered
        bool synthetic;
    };
    const Case cases[] = {
        {"the model's on the data channel", From::DataChannel, {QStringLiteral("real")}, false},
        {"the model's on the side channel", From::SideChannel, {QStringLiteral("real")}, false},
        {"none: a made-up one", From::Nobody, {sessionName}, true},
    };
    const QByteArray real = R"({"type":"session.started","session":{"id":"real"}})";
    const QString carryingOn =
        QStringLiteral("No session.started on the data channel; carrying on");
    int synthetics = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = std::make_shared<PeerScript>();
        events.clear();
        auto client = make();
        FakeWebSocket* side = begin(*client);
        ASSERT_TRUE(side);
        script->openChannel();
        clock.advance(seconds(0.2));
        if (c.from == From::DataChannel) script->receive(real);
        if (c.from == From::SideChannel) {
            side->sendText(QString::fromUtf8(real));
            ASSERT_TRUE(test::waitUntil([&] { return !events.isEmpty(); }));
        }
        clock.advance(seconds(1.3));
        EXPECT_EQ(sessionStarts().size(), 1);
        // A start arriving after the first one is dropped, whichever path it takes.
        script->receive(real);
        side->sendText(QString::fromUtf8(real));
        side->sendJson(typed(QStringLiteral("response.done")));
        ASSERT_TRUE(test::waitUntil([&] {
            return !events.isEmpty() &&
                   events.last().value(QStringLiteral("type")) == QLatin1String("response.done");
        }));
        clock.advance(seconds(5));
        EXPECT_EQ(sessionStarts(), c.starts);
        EXPECT_EQ(log().count(carryingOn), synthetics + (c.synthetic ? 1 : 0));
        synthetics = int(log().count(carryingOn));
        client->hardClose();
    }
}

TEST_F(LiveRTCClientTest, OnlyJsonObjectsWithATypeAreDelivered) {
    auto client = make();
    FakeWebSocket* side = begin(*client);
    ASSERT_TRUE(side);
    script->openChannel();
    script->receive("not json");
    script->receive("[1,2]");
    script->receive(R"({"no":"type"})");
    script->receive(R"({"type":"response.created"})");
    side->sendBinary(R"({"type":"response.output_audio_transcript.delta"})");
    side->sendText(QStringLiteral("{broken"));
    side->sendText(QStringLiteral(R"({"type":"response.done"})"));
    ASSERT_TRUE(test::waitUntil([&] { return events.size() >= 3; }));
    QStringList types;
    for (const auto& event : events)
        types.append(event.value(QStringLiteral("type")).toString());
    EXPECT_EQ(types, (QStringList{QStringLiteral("response.created"),
                                  QStringLiteral("response.output_audio_transcript.delta"),
                                  QStringLiteral("response.done")}));
    EXPECT_TRUE(disconnects.isEmpty());
}

TEST_F(LiveRTCClientTest, BothChannelsKeepTheirOrderAndAMessageOverTheLimitEndsTheTransport) {
    auto client = make();
    FakeWebSocket* side = begin(*client);
    ASSERT_TRUE(side);
    script->openChannel();
    // A large event is read off the main thread; what comes after it waits its turn.
    const QString big(int(Json::offMainThreadFrom) + 100, QLatin1Char('A'));
    script->receive(Json::compact(QJsonObject{
        {QStringLiteral("type"), QStringLiteral("response.big")}, {QStringLiteral("delta"), big}}));
    script->receive(R"({"type":"response.after"})");
    EXPECT_TRUE(events.isEmpty()) << "nothing passes the large event";
    ASSERT_TRUE(test::waitUntil([&] { return events.size() >= 2; }));
    EXPECT_EQ(events[0].value(QStringLiteral("type")).toString(), QStringLiteral("response.big"));
    EXPECT_EQ(events[0].value(QStringLiteral("delta")).toString().size(), big.size());
    EXPECT_EQ(events[1].value(QStringLiteral("type")).toString(), QStringLiteral("response.after"));
    EXPECT_TRUE(disconnects.isEmpty());

    // The side channel's socket refuses a message over the limit: that event is lost, so the
    // transport ends rather than go on without it.
    side->sendJson({{QStringLiteral("type"), QStringLiteral("response.huge")},
                    {QStringLiteral("delta"),
                     QString(int(LiveTransport::maxIncomingMessage), QLatin1Char('A'))}});
    ASSERT_TRUE(test::waitUntil([&] { return !disconnects.isEmpty(); }));
    EXPECT_EQ(disconnects, QList<std::optional<QString>>{LiveTransport::messageTooLarge});
    EXPECT_EQ(events.size(), 2);
    EXPECT_TRUE(log().contains(QStringLiteral("Sideband closed: a message over the limit")));
}

TEST_F(LiveRTCClientTest, SetupFailuresEndTheTransportWithTheirReasons) {
    struct Case {
        const char* name;
        std::function<void()> script;
        QString reason;
        bool advanceToTimeout = false;
    };
    const QByteArray longBody(300, 'e');
    const Case cases[] = {
        {"no peer", [this] { script->unavailable = true; },
         QStringLiteral("WebRTC couldn't start")},
        {"no offer", [this] { script->offerError = QStringLiteral("no codec"); },
         QStringLiteral("WebRTC offer failed: no codec")},
        {"token refused", [this] { answer = Reply::text(401, "expired token"); },
         QStringLiteral("HTTP 401")},
        {"server error", [this] { answer = Reply::text(500, "upstream broke"); },
         QStringLiteral("WebRTC setup failed (HTTP 500) upstream broke")},
        {"long body", [this, &longBody] { answer = Reply::text(502, longBody); },
         QStringLiteral("WebRTC setup failed (HTTP 502) ") + QString(200, QLatin1Char('e'))},
        {"body not UTF-8", [this] { answer = Reply::text(503, "\xff\xfe\xfd"); },
         QStringLiteral("WebRTC setup failed (HTTP 503) ")},
        {"201 without a session",
         [this] {
             answer =
                 Reply::json(201, {{QStringLiteral("transport"),
                                    QJsonObject{{QStringLiteral("sdp"), QStringLiteral("v=0")}}}});
         },
         QStringLiteral(R"(WebRTC setup failed (HTTP 201) {"transport":{"sdp":"v=0"}})")},
        {"201 with a number for the id",
         [this] {
             answer = Reply::text(201, R"({"transport":{"sdp":"v=0"},"session":{"id":7}})",
                                  "application/json");
         },
         QStringLiteral(
             R"(WebRTC setup failed (HTTP 201) {"transport":{"sdp":"v=0"},"session":{"id":7}})")},
        {"no answer in 15 s", [this] { answer = Reply::never(); },
         QStringLiteral("WebRTC setup failed (The request timed out.) "), true},
        {"answer refused", [this] { script->answerError = QStringLiteral("bad m-line"); },
         QStringLiteral("WebRTC answer refused: bad m-line")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = std::make_shared<PeerScript>();
        answer = FakeBackend::webRtcAnswer(QStringLiteral("v=0 answer"), sessionName);
        disconnects.clear();
        c.script();
        auto client = make();
        client->start(config);
        EXPECT_TRUE(disconnects.isEmpty()); // never from inside start()
        if (c.advanceToTimeout) {
            ASSERT_TRUE(backend.waitForRequests(int(backend.requests().size()) + 1));
            clock.advance(seconds(14.9));
            EXPECT_TRUE(disconnects.isEmpty());
            clock.advance(seconds(0.1));
        }
        ASSERT_TRUE(waitForEnd());
        clock.advance(seconds(2));
        ASSERT_EQ(disconnects.size(), 1);
        EXPECT_EQ(disconnects[0], c.reason);
        EXPECT_TRUE(client->hasEnded());
    }
}

TEST_F(LiveRTCClientTest, TheConnectionEndsTheTransportOnlyWhenItFailsForGood) {
    struct Case {
        const char* name;
        std::function<void(PeerScript&)> report;
        std::optional<QString> reason; // nullopt: still running
        const char* logged;
    };
    const Case cases[] = {
        {"channel closed after opening",
         [](PeerScript& s) {
             s.openChannel();
             s.closeChannel();
         },
         QStringLiteral("The WebRTC data channel closed"), ""},
        {"channel closed without opening", [](PeerScript& s) { s.closeChannel(); }, std::nullopt,
         ""},
        {"connection failed",
         [](PeerScript& s) { s.handlers.stateChanged(WebRtcPeer::State::failed); },
         QStringLiteral("The WebRTC connection failed"), ""},
        {"connection interrupted",
         [](PeerScript& s) { s.handlers.stateChanged(WebRtcPeer::State::disconnected); },
         std::nullopt, "WebRTC connection interrupted; waiting for it to recover"},
        {"media connected",
         [](PeerScript& s) { s.handlers.stateChanged(WebRtcPeer::State::connected); }, std::nullopt,
         "WebRTC media connected in "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = std::make_shared<PeerScript>();
        disconnects.clear();
        auto client = make();
        ASSERT_TRUE(begin(*client));
        c.report(*script);
        clock.advance(seconds(10));
        if (c.reason) {
            ASSERT_EQ(disconnects.size(), 1);
            EXPECT_EQ(disconnects[0], c.reason);
            EXPECT_TRUE(script->closed);
        } else {
            EXPECT_TRUE(disconnects.isEmpty());
            EXPECT_TRUE(log().contains(QString::fromUtf8(c.logged)));
        }
        client->hardClose();
    }
}

TEST_F(LiveRTCClientTest, CloseSendsTheEndEventLogsStatisticsAndEndsWithinFourSeconds) {
    script->stats.roundTripMs = 23.4;
    script->stats.packetsLost = 2;
    script->stats.packetsReceived = 98;
    script->stats.concealedFraction = 0.0123;
    auto client = make();
    FakeWebSocket* side = begin(*client);
    ASSERT_TRUE(side);
    script->openChannel();

    client->close();
    ASSERT_FALSE(script->sent.isEmpty());
    const auto end = Json::parseObject(script->sent.last()).value_or(QJsonObject());
    EXPECT_EQ(end.value(QStringLiteral("type")).toString(), QStringLiteral("session.close"));
    EXPECT_TRUE(end.contains(QStringLiteral("event_id")));
    clock.advance(seconds(3.9));
    EXPECT_TRUE(disconnects.isEmpty());
    EXPECT_TRUE(log().contains(QStringLiteral("WebRTC stats: round trip 23 ms · jitter buffer ? · "
                                              "2 of 100 packets lost · 1.2% concealed")));
    clock.advance(seconds(0.1));
    ASSERT_EQ(disconnects.size(), 1);
    EXPECT_EQ(disconnects[0], std::nullopt);
    EXPECT_TRUE(script->closed);
    ASSERT_TRUE(side->waitForDisconnected());
    EXPECT_EQ(side->closeCode(), 1000);
    // Only the data channel carried the end: the side channel did not need to.
    EXPECT_TRUE(side->messages().isEmpty());
}

TEST_F(LiveRTCClientTest, TheModelsSessionClosedEndsTheTransportAtOnce) {
    script->stats.roundTripMs = 41;
    auto client = make();
    ASSERT_TRUE(begin(*client));
    script->openChannel();
    client->close();
    // The model answers before the library answers the statistics request.
    script->receive(R"({"type":"session.closed"})");
    ASSERT_EQ(disconnects.size(), 1);
    EXPECT_EQ(disconnects[0], std::nullopt);
    EXPECT_EQ(events.last().value(QStringLiteral("type")).toString(),
              QStringLiteral("session.closed"));
    // The peer stays open for the answer, then closes; the transport may be gone by then.
    EXPECT_FALSE(script->closed);
    client.reset();
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(log().contains(QStringLiteral("WebRTC stats: round trip 41 ms")));
    EXPECT_TRUE(script->closed);
    clock.advance(seconds(10));
    EXPECT_EQ(disconnects.size(), 1);
}

TEST_F(LiveRTCClientTest, AStatisticsRequestThatIsNeverAnsweredHoldsThePeerHalfASecond) {
    script->statsSilent = true;
    auto client = make();
    ASSERT_TRUE(begin(*client));
    script->openChannel();
    client->close();
    script->receive(R"({"type":"session.closed"})");
    ASSERT_EQ(disconnects.size(), 1);
    clock.advance(seconds(0.49));
    EXPECT_FALSE(script->closed);
    clock.advance(seconds(0.01));
    EXPECT_TRUE(script->closed);
    EXPECT_TRUE(log().contains(QStringLiteral("WebRTC stats: no answer before the end")));
    // Nothing the peer reports now reaches the ended transport.
    EXPECT_FALSE(script->handlers.channelClosed);
}

TEST_F(LiveRTCClientTest, HardCloseWithOnlyTheSideChannelOpenSendsTheEndTextThere) {
    auto client = make();
    FakeWebSocket* side = begin(*client);
    ASSERT_TRUE(side);
    client->hardClose();
    ASSERT_EQ(disconnects.size(), 1);
    EXPECT_EQ(disconnects[0], std::nullopt);
    ASSERT_TRUE(side->waitForMessages(1));
    EXPECT_EQ(side->messages()[0].data, R"({"type":"session.close"})");
    ASSERT_TRUE(side->waitForDisconnected());
    EXPECT_EQ(side->closeCode(), 1000);
}

TEST_F(LiveRTCClientTest, MicrophoneAudioGoesToThePeerAndItsAudioPlaysOut) {
    auto client = make();
    EXPECT_EQ(client->remotePlayout(), nullptr);
    ASSERT_TRUE(begin(*client));
    const QByteArray pcm(480, '\x01');
    client->sendAudio(pcm);
    EXPECT_EQ(script->microphone, QList<QByteArray>{pcm});

    const auto playout = client->remotePlayout();
    ASSERT_TRUE(playout);
    std::int16_t out[240] = {};
    EXPECT_FALSE(playout->playout(out, 240));
    std::int16_t voice[240];
    std::fill(std::begin(voice), std::end(voice), std::int16_t(1234));
    script->playout->write(voice, 240);
    EXPECT_TRUE(playout->playout(out, 240));
    EXPECT_EQ(out[239], 1234);

    client->hardClose();
    client->sendAudio(pcm);
    EXPECT_EQ(script->microphone.size(), 1);
}

TEST_F(LiveRTCClientTest, AFailureIsRememberedForSixHundredSeconds) {
    DirectVoiceFailures failures;
    EXPECT_FALSE(failures.failedRecently());
    failures.noteFailure();
    EXPECT_TRUE(failures.failedRecently());
    clock.advance(seconds(599.999));
    EXPECT_TRUE(failures.failedRecently());
    clock.advance(seconds(0.001));
    EXPECT_FALSE(failures.failedRecently());

    failures.noteFailure();
    clock.advance(seconds(10));
    failures.clearFailure();
    EXPECT_FALSE(failures.failedRecently());
}

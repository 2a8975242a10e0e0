// The WebRTC transport with real peers on 127.0.0.1: a GStreamer peer answers the offer as the
// backend's stand-in behind the fake backend's signalling route, and the fake backend serves
// the side channel. Media is real, so the waits are real time, each bounded.
#include "account/IxoService.h"
#include "base/AppPaths.h"
#include "base/Json.h"
#include "support/EventLoop.h"
#include "support/FakeBackend.h"
#include "support/LogFolder.h"
#include "support/TestServices.h"
#include "support/WebRtcPair.h"
#include "voice/LiveRTCClient.h"

#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

#include <gtest/gtest.h>

using namespace ixo;
using test::FakeBackend;
using test::FakeWebSocket;
using test::waitUntil;

namespace {

const QString signallingPrefix = QStringLiteral("backend/");

QJsonObject eventOfType(const QString& type) {
    return {{QStringLiteral("type"), type}};
}

QString typeOfText(const QByteArray& text) {
    return Json::parseObject(text).value_or(QJsonObject()).value(QStringLiteral("type")).toString();
}

QStringList typesOf(const std::vector<QByteArray>& texts) {
    QStringList types;
    for (const QByteArray& text : texts)
        types.append(typeOfText(text));
    return types;
}

// The backend's signalling route, answered by `model` as the session `sessionId` (on the
// instance `instance` when one is named).
void answerAs(FakeBackend& backend, test::RecordingPeer& model, QString sessionId,
              QString instance) {
    backend.onWebRtcOffer(
        signallingPrefix, [&model, sessionId, instance](const FakeBackend::Request& request) {
            WebRtcPeer::Description answer;
            bool answered = false;
            const QString offer =
                request.json ? request.json->value(QStringLiteral("sdp")).toString() : QString();
            model.peer->answer(offer, [&](WebRtcPeer::Description description) {
                answer = description;
                answered = true;
            });
            if (!waitUntil([&] { return answered; }, 15000) || answer.sdp.isEmpty())
                return FakeBackend::Reply::text(500, answer.error.toUtf8());
            return FakeBackend::webRtcAnswer(answer.sdp, sessionId, instance);
        });
}

} // namespace

TEST(LiveRTCClientOverLoopback, ThreeSessionsCarryEventsBothWaysAndEndCleanly) {
    test::LogFolder folder;
    ASSERT_TRUE(folder.isValid());
    AppPaths::overrideSupport(folder.path());
    FakeBackend backend;
    IxoService::use(test::loopbackServices(backend));
    WebRtcPeer::warmUp();

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // The middle session's model never says that the session started.
        const bool modelStarts = round != 1;
        const QString sessionId = QStringLiteral("sess_%1").arg(round);

        test::RecordingPeer model;
        ASSERT_TRUE(model.make(test::WebRtcPair::loopback()))
            << "WebRTC is unavailable (" << WebRtcPeer::unavailableReason().toStdString()
            << "); scripts/setup installs GStreamer";
        answerAs(backend, model, sessionId, QStringLiteral("inst-1"));
        FakeWebSocket* side = nullptr;
        backend.onWebRtcSideChannel(signallingPrefix, sessionId,
                                    [&](FakeWebSocket& socket) { side = &socket; });

        LiveRTCClient::Options options;
        options.loopbackOnly = true;
        auto client = LiveRTCClient::create(QStringLiteral("token"), options);
        QList<QJsonObject> events;
        QList<std::optional<QString>> disconnects;
        client->onEvent = [&](const QJsonObject& event) { events.append(event); };
        client->onDisconnect = [&](const std::optional<QString>& reason) {
            disconnects.append(reason);
        };
        const auto startsSeen = [&] {
            return std::count_if(events.cbegin(), events.cend(), [](const QJsonObject& e) {
                return e.value(QStringLiteral("type")) == QLatin1String("session.started");
            });
        };

        // Sent before anything is open: held, then delivered in order.
        const QString first = client->send(eventOfType(QStringLiteral("conversation.item.create")));
        const QString second = client->send(eventOfType(QStringLiteral("response.create")));
        EXPECT_EQ(first, QStringLiteral("ixo_1"));
        EXPECT_EQ(second, QStringLiteral("ixo_2"));
        client->start({{QStringLiteral("model"), QStringLiteral("voice-1")}});

        ASSERT_TRUE(waitUntil(
            [&] {
                return !disconnects.isEmpty() ||
                       (model.opened && side && client->sideChannelIsOpen() &&
                        model.texts.size() >= 2);
            },
            20000));
        ASSERT_TRUE(disconnects.isEmpty()) << disconnects[0].value_or(QString()).toStdString();
        EXPECT_EQ(model.peer->channelId(), 4);
        EXPECT_EQ(model.peer->channelLabel(), QStringLiteral("oai-events"));
        EXPECT_EQ(typesOf(model.texts), (QStringList{QStringLiteral("conversation.item.create"),
                                                     QStringLiteral("response.create")}));
        EXPECT_EQ(side->request().header("fly-force-instance-id"), "inst-1");

        // Too large for the data channel: the side channel.
        QJsonObject large = eventOfType(QStringLiteral("input.image"));
        large.insert(QStringLiteral("image"), QString(40000, QLatin1Char('A')));
        client->send(large);
        ASSERT_TRUE(side->waitForMessages(1, 10000));
        EXPECT_EQ(typeOfText(side->messages()[0].data), QStringLiteral("input.image"));
        EXPECT_GT(side->messages()[0].data.size(), 40000);

        // The model's events, in order, on both paths; one session start whatever comes.
        if (modelStarts) {
            ASSERT_TRUE(model.peer->sendText(R"({"type":"session.started","session":{"id":")" +
                                             sessionId.toUtf8() + R"("}})"));
        }
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(model.peer->sendText(R"({"type":"response.delta","n":)" +
                                             QByteArray::number(i) + "}"));
        }
        ASSERT_TRUE(waitUntil([&] { return startsSeen() == 1 && events.size() >= 4; }, 10000));
        ASSERT_TRUE(model.peer->sendText(R"({"type":"session.started","session":{"id":"late"}})"));
        side->sendJson(eventOfType(QStringLiteral("response.side")));
        ASSERT_TRUE(waitUntil(
            [&] {
                return !events.isEmpty() && events.last().value(QStringLiteral("type")) ==
                                                QLatin1String("response.side");
            },
            10000));
        EXPECT_EQ(startsSeen(), 1);
        QList<int> order;
        for (const QJsonObject& event : events)
            if (event.value(QStringLiteral("type")) == QLatin1String("response.delta"))
                order.append(event.value(QStringLiteral("n")).toInt());
        EXPECT_EQ(order, (QList<int>{0, 1, 2}));
        for (const QJsonObject& event : events) {
            if (event.value(QStringLiteral("type")) == QLatin1String("session.started")) {
                EXPECT_EQ(
                    event.value(QStringLiteral("session")).toObject().value(QStringLiteral("id")),
                    sessionId);
            }
        }

        // The polite end: the end event (on the side channel when it follows the large event
        // within a second, else on the data channel), the model's answer, no reason.
        client->close();
        ASSERT_TRUE(waitUntil(
            [&] {
                return (!model.texts.empty() &&
                        typeOfText(model.texts.back()) == "session.close") ||
                       typeOfText(side->messages().last().data) == "session.close";
            },
            10000));
        ASSERT_TRUE(model.peer->sendText(R"({"type":"session.closed"})"));
        ASSERT_TRUE(waitUntil([&] { return !disconnects.isEmpty(); }, 10000));
        EXPECT_EQ(disconnects, QList<std::optional<QString>>{std::nullopt});
        EXPECT_TRUE(side->waitForDisconnected(10000));
        client.reset();
        model.peer->close();
    }
}

// The user's voice through the whole transport and back: the microphone's chunks go in through
// sendAudio, a model that echoes what it hears sends them back, and the reply comes out of the
// playout the audio engine pulls. A click makes the round trip well within what a spoken
// exchange can spare.
TEST(LiveRTCClientOverLoopback, AClickIntoTheMicrophoneComesBackFromAnEchoingModelQuickly) {
    test::LogFolder folder;
    ASSERT_TRUE(folder.isValid());
    AppPaths::overrideSupport(folder.path());
    FakeBackend backend;
    IxoService::use(test::loopbackServices(backend));
    WebRtcPeer::warmUp();

    test::RecordingPeer model;
    ASSERT_TRUE(model.make(test::WebRtcPair::loopback()))
        << "WebRTC is unavailable (" << WebRtcPeer::unavailableReason().toStdString()
        << "); scripts/setup installs GStreamer";
    answerAs(backend, model, QStringLiteral("sess_echo"), QString());
    backend.onWebRtcSideChannel(signallingPrefix, QStringLiteral("sess_echo"),
                                [](FakeWebSocket&) {});

    LiveRTCClient::Options options;
    options.loopbackOnly = true;
    auto client = LiveRTCClient::create(QStringLiteral("token"), options);
    std::optional<QString> ended;
    client->onDisconnect = [&](const std::optional<QString>& reason) {
        ended = reason.value_or(QStringLiteral("ended"));
    };
    client->start({{QStringLiteral("model"), QStringLiteral("voice-1")}});
    ASSERT_TRUE(waitUntil([&] { return ended || model.opened; }, 20000));
    ASSERT_FALSE(ended) << ended->toStdString();
    const std::shared_ptr<RemotePlayout> playout = client->remotePlayout();
    ASSERT_TRUE(playout);

    // The audio engine's part: 10 ms chunks into the microphone at the pace they are spoken,
    // the playout drained as it fills. The model's part: whatever it hears goes straight back.
    constexpr int chunk = WebRtcPeer::sampleRate / 100;
    const double start = Clock::monotonicSeconds();
    qint64 fed = 0;
    bool clickPending = false;
    double clickedAt = -1, heardAt = -1;
    std::vector<std::int16_t> buffer(chunk);
    QTimer pace;
    pace.setTimerType(Qt::PreciseTimer);
    pace.setInterval(2);
    QObject::connect(&pace, &QTimer::timeout, [&] {
        const auto due = qint64((Clock::monotonicSeconds() - start) * WebRtcPeer::sampleRate);
        while (fed + chunk <= due) {
            QByteArray pcm(chunk * 2, '\0');
            if (clickPending) {
                auto* samples = reinterpret_cast<std::int16_t*>(pcm.data());
                for (int i = 0; i < chunk; ++i)
                    samples[i] = (i / 12) % 2 ? 24000 : -24000; // a 1 kHz square burst
                clickPending = false;
                clickedAt = Clock::monotonicSeconds();
            }
            client->sendAudio(pcm);
            fed += chunk;
        }
        while (model.peer->pullPlayout(buffer.data(), chunk))
            model.peer->pushMicrophone(
                QByteArray(reinterpret_cast<const char*>(buffer.data()), chunk * 2));
        while (playout->playout(buffer.data(), chunk)) {
            if (clickedAt < 0 || heardAt >= 0) continue;
            for (std::int16_t v : buffer) {
                if (std::abs(int(v)) > 6000) {
                    heardAt = Clock::monotonicSeconds();
                    break;
                }
            }
        }
    });
    pace.start();
    // Half a second of silence first, so that every encoder and decoder is running.
    ASSERT_TRUE(waitUntil([&] { return fed >= WebRtcPeer::sampleRate / 2; }, 5000));
    clickPending = true;
    ASSERT_TRUE(waitUntil([&] { return heardAt >= 0 || ended; }, 3000))
        << "the click never came back";
    ASSERT_FALSE(ended) << ended->toStdString();
    const double roundTripMs = (heardAt - clickedAt) * 1000;
    std::printf("[ measured ] microphone to model and back: %.1f ms\n", roundTripMs);
    EXPECT_GT(roundTripMs, 0);
    EXPECT_LT(roundTripMs, 150);

    pace.stop();
    client->hardClose();
    EXPECT_EQ(ended, QStringLiteral("ended"));
    client.reset();
    model.peer->close();
}

// The WebRTC peer over real GStreamer: two peers in one process on 127.0.0.1, the program's side
// offering and a stand-in for the backend answering. Media is real, so the waits are real time,
// each bounded by a deadline of a few seconds.
#include "support/WebRtcPair.h"

#include "base/Clock.h"
#include "platform/WebRtcPeer.h"

#include <QDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

using namespace ixo;
using ixo::test::waitUntil;
using ixo::test::WebRtcPair;

namespace {

// GStreamer is installed by scripts/setup: a machine without it fails here rather than
// skipping, so a missing install step cannot pass unnoticed.
#define ASSERT_WEBRTC_AVAILABLE(pair)                                                              \
    ASSERT_TRUE((pair).make()) << "WebRTC is unavailable ("                                        \
                               << WebRtcPeer::unavailableReason().toStdString()                    \
                               << "); scripts/setup installs GStreamer"

int threadCount() {
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

// Plays the part of the audio engine on both sides: every few milliseconds it feeds each
// microphone the 10 ms chunks that are due by the monotonic clock (silence, or a click when one
// is asked for) and drains each side's playout in 10 ms pulls, noting when a loud sample first
// comes out.
class AudioLoop {
public:
    static constexpr int chunk = WebRtcPeer::sampleRate / 100;
    static constexpr int loud = 6000;

    explicit AudioLoop(WebRtcPair& pair) : pair(pair), start(Clock::monotonicSeconds()) {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(2);
        QObject::connect(&timer, &QTimer::timeout, [this] { step(); });
        timer.start();
    }

    // Seconds of audio fed so far.
    double seconds() const { return double(fed) / WebRtcPeer::sampleRate; }

    // Sends a click into one side's microphone with the next chunk; returns when it went in.
    void click(bool fromOfferer) {
        clickFromOfferer = fromOfferer;
        clickPending = true;
        heardAt = -1;
        clickedAt = -1;
    }
    bool heard() const { return heardAt >= 0; }
    double delayMs() const { return (heardAt - clickedAt) * 1000; }
    int pulledFromOfferer = 0, pulledFromAnswerer = 0; // frames played on each side

private:
    void step() {
        const double now = Clock::monotonicSeconds();
        const auto due = qint64((now - start) * WebRtcPeer::sampleRate);
        while (fed + chunk <= due) {
            QByteArray silence(chunk * 2, '\0');
            QByteArray offererChunk = silence, answererChunk = silence;
            if (clickPending) {
                QByteArray burst(chunk * 2, Qt::Uninitialized);
                auto* samples = reinterpret_cast<std::int16_t*>(burst.data());
                for (int i = 0; i < chunk; ++i)
                    samples[i] = (i / 12) % 2 ? 24000 : -24000; // a 1 kHz square burst
                (clickFromOfferer ? offererChunk : answererChunk) = burst;
                clickPending = false;
                clickedAt = Clock::monotonicSeconds();
            }
            pair.offerer.peer->pushMicrophone(offererChunk);
            pair.answerer.peer->pushMicrophone(answererChunk);
            fed += chunk;
        }
        drain(*pair.offerer.peer, !clickFromOfferer, pulledFromOfferer);
        drain(*pair.answerer.peer, clickFromOfferer, pulledFromAnswerer);
    }

    void drain(WebRtcPeer& peer, bool listening, int& pulled) {
        while (peer.pullPlayout(buffer.data(), chunk)) {
            pulled += chunk;
            if (!listening || clickedAt < 0 || heardAt >= 0) continue;
            for (std::int16_t v : buffer) {
                if (std::abs(int(v)) > loud) {
                    heardAt = Clock::monotonicSeconds();
                    break;
                }
            }
        }
    }

    WebRtcPair& pair;
    QTimer timer;
    double start;
    qint64 fed = 0;
    std::vector<std::int16_t> buffer = std::vector<std::int16_t>(chunk);
    bool clickPending = false;
    bool clickFromOfferer = true;
    double clickedAt = -1;
    double heardAt = -1;
};

WebRtcStats statsOf(WebRtcPeer& peer) {
    WebRtcStats result;
    bool done = false;
    peer.stats([&](WebRtcStats stats) {
        result = stats;
        done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done; }, 5000));
    return result;
}

} // namespace

// The negotiated channel: the same label and id on both sides, as the library made it; small
// texts flow both ways in the order they were sent.
TEST(WebRtcPeerTest, ChannelOpensOnBothSidesAndCarriesTextsInOrder) {
    // The start-up warm-up may still be making the certificate when the first peer is made.
    WebRtcPeer::warmUp();
    WebRtcPair pair;
    ASSERT_WEBRTC_AVAILABLE(pair);
    EXPECT_FALSE(pair.offerer.peer->sendText("too early")) << "the channel is not open yet";
    ASSERT_TRUE(pair.negotiate()) << pair.error.toStdString();

    for (auto* side : {&pair.offerer, &pair.answerer}) {
        EXPECT_EQ(side->opened, 1);
        EXPECT_TRUE(side->peer->channelOpen());
        EXPECT_EQ(side->peer->channelLabel(), QStringLiteral("oai-events"));
        EXPECT_EQ(side->peer->channelId(), 4);
    }
    // Both descriptions went out with their candidates, on loopback only.
    for (const QString& sdp : {pair.offer, pair.answer}) {
        const QStringList candidates =
            sdp.split(QStringLiteral("\r\n")).filter(QStringLiteral("a=candidate:"));
        EXPECT_FALSE(candidates.isEmpty()) << sdp.toStdString();
        for (const QString& line : candidates) {
            EXPECT_TRUE(line.contains(QStringLiteral(" UDP ")) &&
                        line.contains(QStringLiteral(" 127.0.0.1 ")))
                << line.toStdString();
        }
        EXPECT_TRUE(sdp.contains(QStringLiteral("webrtc-datachannel")));
        EXPECT_TRUE(sdp.contains(QStringLiteral("OPUS/48000/2")));
    }

    constexpr int count = 300;
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        ASSERT_TRUE(pair.offerer.peer->sendText("{\"type\":\"ping\",\"n\":" + n + "}"));
        ASSERT_TRUE(pair.answerer.peer->sendText("{\"type\":\"pong\",\"n\":" + n + "}"));
    }
    ASSERT_TRUE(waitUntil(
        [&] { return pair.offerer.texts.size() >= count && pair.answerer.texts.size() >= count; },
        10000))
        << pair.offerer.texts.size() << " and " << pair.answerer.texts.size();
    ASSERT_EQ(pair.offerer.texts.size(), std::size_t(count));
    ASSERT_EQ(pair.answerer.texts.size(), std::size_t(count));
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        EXPECT_EQ(pair.answerer.texts[i], "{\"type\":\"ping\",\"n\":" + n + "}");
        EXPECT_EQ(pair.offerer.texts[i], "{\"type\":\"pong\",\"n\":" + n + "}");
    }
    EXPECT_TRUE(pair.offerer.binaries.empty());
}

// The channel's message limit, both ways: up to 65,536 bytes arrive whole and unchanged; more
// (or a text the library would cut at a zero byte) is refused at once and nothing arrives.
TEST(WebRtcPeerTest, MessagesUpToTheLimitGoThroughLargerOnesAreRefused) {
    WebRtcPair pair;
    ASSERT_WEBRTC_AVAILABLE(pair);
    ASSERT_TRUE(pair.negotiate()) << pair.error.toStdString();

    auto text = [](qsizetype size, char fill) {
        QByteArray bytes(size, fill);
        bytes.front() = '"';
        bytes.back() = '"';
        return bytes;
    };
    struct Case {
        const char* name;
        QByteArray bytes;
        bool sent;
    };
    const std::vector<Case> cases = {
        {"60 KB", text(60 * 1024, 'a'), true},
        {"exactly the limit", text(WebRtcPeer::maxMessageBytes, 'b'), true},
        {"one byte over", text(WebRtcPeer::maxMessageBytes + 1, 'c'), false},
        {"70 KB", text(70 * 1024, 'd'), false},
        {"a zero byte inside", QByteArray("{\"a\":\"x\0y\"}", 11), false},
    };
    for (auto* from : {&pair.offerer, &pair.answerer}) {
        auto* to = from == &pair.offerer ? &pair.answerer : &pair.offerer;
        std::vector<QByteArray> expected;
        for (const Case& c : cases) {
            EXPECT_EQ(from->peer->sendText(c.bytes), c.sent) << c.name;
            if (c.sent) expected.push_back(c.bytes);
        }
        // A small text after them shows that nothing else is still on its way.
        ASSERT_TRUE(from->peer->sendText("\"end\""));
        expected.push_back("\"end\"");
        ASSERT_TRUE(waitUntil([&] { return to->texts.size() >= expected.size(); }, 10000));
        ASSERT_EQ(to->texts.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_TRUE(to->texts[i] == expected[i]) << "message " << i << " changed on the way";
        to->texts.clear();
    }
}

// A click spoken into one side's microphone comes out of the other side's playout, each way,
// quickly: what the conversation hears of the model's voice and the model of the user's.
TEST(WebRtcPeerTest, AClickComesOutOfTheOtherSideWithinALatencyBudget) {
    WebRtcPair pair;
    ASSERT_WEBRTC_AVAILABLE(pair);
    int16_t nothing[240];
    EXPECT_FALSE(pair.answerer.peer->pullPlayout(nothing, 240)) << "nothing received yet";
    ASSERT_TRUE(pair.negotiate()) << pair.error.toStdString();

    AudioLoop audio(pair);
    // Half a second of silence first, so that both encoders and decoders are running.
    ASSERT_TRUE(waitUntil([&] { return audio.seconds() >= 0.5; }, 5000));
    for (const bool fromOfferer : {true, false}) {
        SCOPED_TRACE(fromOfferer ? "offerer to answerer" : "answerer to offerer");
        audio.click(fromOfferer);
        ASSERT_TRUE(waitUntil([&] { return audio.heard(); }, 3000)) << "the click never came out";
        std::printf("[ measured ] %s: %.1f ms\n",
                    fromOfferer ? "offerer to answerer" : "answerer to offerer", audio.delayMs());
        EXPECT_GT(audio.delayMs(), 0);
        EXPECT_LT(audio.delayMs(), 150);
    }
    // The playout is fed at the pace it was spoken, in full: about as much came out as went in
    // on each side, less what was on its way at the start.
    EXPECT_GT(audio.pulledFromOfferer, int(audio.seconds() * WebRtcPeer::sampleRate * 0.7));
    EXPECT_GT(audio.pulledFromAnswerer, int(audio.seconds() * WebRtcPeer::sampleRate * 0.7));
}

// After some audio both ways, each side knows the round trip from the other's reports and
// how many packets it received; losses on loopback read as none, never negative.
TEST(WebRtcPeerTest, StatisticsAfterAudioHoldTheRoundTripAndPacketCounts) {
    WebRtcPair pair;
    ASSERT_WEBRTC_AVAILABLE(pair);
    ASSERT_TRUE(pair.negotiate()) << pair.error.toStdString();
    AudioLoop audio(pair);

    for (auto* side : {&pair.offerer, &pair.answerer}) {
        WebRtcStats stats;
        // The round trip needs the other side's first receiver report: a second or two. On a
        // busy machine that report can come before this side has counted a packet received.
        ASSERT_TRUE(waitUntil(
            [&] {
                stats = statsOf(*side->peer);
                return stats.roundTripMs.has_value() && stats.packetsReceived.value_or(0) > 0;
            },
            10000))
            << (stats.roundTripMs ? "no packet received in the statistics"
                                  : "no round trip in the statistics");
        EXPECT_GE(*stats.roundTripMs, 0);
        EXPECT_LT(*stats.roundTripMs, 1000);
        ASSERT_TRUE(stats.packetsReceived.has_value());
        EXPECT_GT(*stats.packetsReceived, 0);
        ASSERT_TRUE(stats.packetsLost.has_value());
        EXPECT_EQ(*stats.packetsLost, 0);
        if (stats.concealedFraction) {
            EXPECT_GE(*stats.concealedFraction, 0);
            EXPECT_LE(*stats.concealedFraction, 1);
        }
    }
}

// A reply to the offer that is no answer at all is reported as an error text; the peer stays
// as it was, so the real answer can still be applied.
TEST(WebRtcPeerTest, AnAnswerThatIsNoAnswerReportsAnError) {
    WebRtcPair pair;
    ASSERT_WEBRTC_AVAILABLE(pair);
    QString offer;
    pair.offerer.peer->createOffer([&](WebRtcPeer::Description d) { offer = d.sdp; });
    ASSERT_TRUE(waitUntil([&] { return !offer.isEmpty(); }, 10000));

    struct Case {
        const char* name;
        QString sdp;
    };
    const std::vector<Case> cases = {
        {"garbage", QStringLiteral("<html>502 Bad Gateway</html>")},
        {"empty", QString()},
        {"no media", QStringLiteral("v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n")},
        // The offer sent back: a description, but not an answer to it.
        {"media without keys",
         QStringLiteral("v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n"
                        "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\n")},
    };
    for (const Case& c : cases) {
        QString error = QStringLiteral("(none yet)");
        bool done = false;
        pair.offerer.peer->setRemoteAnswer(c.sdp, [&](QString problem) {
            error = problem;
            done = true;
        });
        ASSERT_TRUE(waitUntil([&] { return done; }, 5000)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name << " was taken as an answer";
    }

    QString answer;
    pair.answerer.peer->answer(offer, [&](WebRtcPeer::Description d) { answer = d.sdp; });
    ASSERT_TRUE(waitUntil([&] { return !answer.isEmpty(); }, 10000));
    QString error = QStringLiteral("(none yet)");
    pair.offerer.peer->setRemoteAnswer(answer, [&](QString problem) { error = problem; });
    ASSERT_TRUE(waitUntil([&] { return pair.offerer.opened && pair.answerer.opened; }, 10000));
    EXPECT_EQ(error, QString());
}

// Peers closed at every stage end cleanly and leave nothing running: results that had not come
// by the close never come, and the library's threads go with their peers (the count after
// several rounds is the count after the first).
TEST(WebRtcPeerTest, PeersClosedAtAnyStageEndCleanlyAndLeaveNoThreads) {
    auto round = [](int stage) {
        WebRtcPair pair;
        if (!pair.make()) return false;
        bool late = false;
        switch (stage) {
        case 0: // made, never used
            break;
        case 1: // closed while the offer is on its way
            pair.offerer.peer->createOffer([&](WebRtcPeer::Description) { late = true; });
            pair.offerer.peer->close();
            break;
        case 2: { // the answerer closed while it answers
            QString offer;
            pair.offerer.peer->createOffer([&](WebRtcPeer::Description d) { offer = d.sdp; });
            if (!waitUntil([&] { return !offer.isEmpty(); }, 10000)) return false;
            pair.answerer.peer->answer(offer, [&](WebRtcPeer::Description) { late = true; });
            pair.answerer.peer->close();
            break;
        }
        default: // connected, with the channel and audio running, then closed twice
            if (!pair.negotiate()) return false;
            pair.offerer.peer->sendText("\"bye\"");
            pair.offerer.peer->pushMicrophone(QByteArray(4800, '\0'));
            pair.offerer.peer->close();
            pair.offerer.peer->close();
            break;
        }
        // A closed peer refuses everything quietly.
        WebRtcPeer* closed = stage == 2   ? pair.answerer.peer.get()
                             : stage == 0 ? nullptr
                                          : pair.offerer.peer.get();
        if (closed) {
            EXPECT_FALSE(closed->sendText("\"after\""));
            EXPECT_FALSE(closed->channelOpen());
            closed->pushMicrophone(QByteArray(480, '\0'));
            int16_t samples[240];
            EXPECT_FALSE(closed->pullPlayout(samples, 240));
            bool told = false;
            closed->stats([&](WebRtcStats stats) {
                told = true;
                EXPECT_FALSE(stats.roundTripMs || stats.packetsReceived);
            });
            EXPECT_TRUE(waitUntil([&] { return told; }, 1000));
        }
        // Turns of the event loop, for anything still posted to the main thread.
        waitUntil([] { return false; }, 100);
        EXPECT_FALSE(late) << "stage " << stage << ": a result came after the close";
        return true;
    };

    ASSERT_TRUE(round(3)) << "WebRTC is unavailable: "
                          << WebRtcPeer::unavailableReason().toStdString();
    const int baseline = threadCount();
    for (int cycle = 0; cycle < 3; ++cycle) {
        for (int stage = 0; stage < 4; ++stage)
            ASSERT_TRUE(round(stage)) << "cycle " << cycle << ", stage " << stage;
    }
    // GLib keeps a few idle threads in its pools; a peer that leaked would add its ICE thread
    // and its streaming threads in every round.
    EXPECT_LE(threadCount(), baseline + 2);
}

// The playout ring on its own: exact pulls, wrapping, and the oldest audio dropped when the
// reader falls behind.
TEST(WebRtcPeerTest, PlayoutRingGivesExactFramesAndDropsTheOldest) {
    WebRtcPlayout ring(8);
    auto write = [&](std::initializer_list<std::int16_t> samples) {
        std::vector<std::int16_t> v(samples);
        ring.write(v.data(), int(v.size()));
    };
    auto pull = [&](int frames) {
        std::vector<std::int16_t> out(std::size_t(frames), -1);
        if (!ring.pull(out.data(), frames)) return std::vector<std::int16_t>{};
        return out;
    };
    using V = std::vector<std::int16_t>;

    EXPECT_EQ(pull(1), V{}) << "empty";
    write({1, 2, 3});
    EXPECT_EQ(pull(4), V{}) << "not enough: nothing taken";
    EXPECT_EQ(ring.buffered(), 3);
    EXPECT_EQ(pull(2), (V{1, 2}));
    write({4, 5, 6, 7, 8, 9, 10}); // wraps around the end
    EXPECT_EQ(ring.buffered(), 8);
    EXPECT_EQ(pull(8), (V{3, 4, 5, 6, 7, 8, 9, 10}));
    write({11, 12, 13, 14, 15, 16});
    write({17, 18, 19, 20}); // two too many: 11 and 12 go
    EXPECT_EQ(pull(8), (V{13, 14, 15, 16, 17, 18, 19, 20}));
    write({21, 22, 23, 24, 25, 26, 27, 28, 29, 30}); // more than fits at once: the newest stay
    EXPECT_EQ(pull(8), (V{23, 24, 25, 26, 27, 28, 29, 30}));
    write({31});
    ring.clear();
    EXPECT_EQ(pull(1), V{});
}

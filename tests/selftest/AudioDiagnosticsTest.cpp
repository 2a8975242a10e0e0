// The audio diagnostics of the command line over a fake sound server, on virtual time: the
// engine check's passes, tone and channel report, and the start-up latency rounds, their
// first-buffer signal, their output file and what they leave open.
#include "selftest/AudioDiagnostics.h"

#include "base/AppPaths.h"
#include "base/Reporter.h"

#include "support/FakeAudioBackend.h"
#include "support/LogFolder.h"
#include "support/VirtualClock.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

using namespace ixo;
using AudioDiagnostics::FirstBuffer;

namespace {

std::vector<float> alternating(int frames, float value, int channels = 1) {
    std::vector<float> samples(std::size_t(frames) * std::size_t(channels));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = (i / std::size_t(channels)) % 2 ? -value : value;
    return samples;
}

AudioDeviceError refused(const char* why) {
    return AudioDeviceError(AudioDeviceError::Kind::Failed, QString::fromLatin1(why));
}

QCoro::Task<void> into(QCoro::Task<bool> work, std::shared_ptr<std::optional<bool>> result) {
    const bool passed = co_await std::move(work);
    *result = passed;
}

class AudioDiagnosticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.path());
        Reporter::setTesting(true);
        backend->defaultInput = QStringLiteral("alsa_input.usb-mic");
        backend->devices = {{QStringLiteral("alsa_input.usb-mic"), QStringLiteral("USB Microphone"),
                             QStringLiteral("usb"), QStringLiteral("microphone")}};
        backend->listOwnStreams = true;
    }

    AudioDiagnostics::Parts parts() {
        AudioDiagnostics::Parts p;
        p.devices = devices;
        p.dispatch = AudioIO::Dispatch::Inline;
        p.microphoneGranted = [this] { return granted; };
        p.print = [this](const QString& line) { printed.append(line); };
        p.printError = [this](const QString& line) { errors.append(line); };
        return p;
    }

    // Runs the work in 20 ms steps of virtual time; each step the microphone delivers 20 ms
    // (when `speaking`) and the output is pulled for as long.
    bool drive(QCoro::Task<bool> work, const std::vector<float>& microphone, int channels = 1) {
        auto result = std::make_shared<std::optional<bool>>();
        into(std::move(work), result);
        for (int step = 0; step < 5000 && !*result; ++step) {
            if (speaking) backend->capture(microphone, channels);
            backend->render(480);
            clock.advance(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(result->has_value()) << "the diagnostic did not finish";
        return result->value_or(false);
    }

    // Every open was closed again (for runs in which every open succeeded).
    void expectNothingLeftOpen() {
        EXPECT_FALSE(backend->hasOpenStreams());
        const auto opens = std::count_if(backend->events.begin(), backend->events.end(),
                                         [](const QString& e) { return e.startsWith("open"); });
        EXPECT_EQ(backend->events.count(QStringLiteral("close")), opens)
            << backend->events.join(QStringLiteral(", ")).toStdString();
    }

    test::LogFolder folder;
    test::VirtualClock clock;
    std::shared_ptr<test::FakeAudioBackend> backend = std::make_shared<test::FakeAudioBackend>();
    std::shared_ptr<AudioDevices> devices = std::make_shared<AudioDevices>(backend);
    bool granted = true;
    bool speaking = true;
    QStringList printed;
    QStringList errors;
};

// ---- the tone and the level line ----

TEST(AudioDiagnosticsToneTest, IsTruncated16BitPcmOfTheAskedLength) {
    const QByteArray pcm = AudioDiagnostics::tone(0.6, 660, 0.05);
    ASSERT_EQ(pcm.size(), 28800);
    const auto* bytes = reinterpret_cast<const unsigned char*>(pcm.constData());
    auto sample = [bytes](int i) {
        return std::int16_t(std::uint16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    };
    EXPECT_EQ(sample(0), 0);
    int peak = 0;
    for (int i = 0; i < 14400; ++i)
        peak = std::max(peak, std::abs(int(sample(i))));
    // 0.05 of full scale, truncated: 1638, reached within a sample of the crest.
    EXPECT_LE(peak, 1638);
    EXPECT_GE(peak, 1630);
    // Sample 1 is sin(2π·660/24000)·1638.35 = 281.7, truncated toward zero; sample 19 lies past
    // the half period and is negative: truncation toward zero, not flooring.
    EXPECT_EQ(sample(1), 281);
    EXPECT_EQ(sample(19),
              std::int16_t(std::trunc(std::sin(660 * 2 * M_PI * 19 / 24000) * 0.05 * 32767)));

    for (double bad : {-1.0, std::nan(""), 1e9})
        EXPECT_TRUE(AudioDiagnostics::tone(bad, 660, 0.05).isEmpty()) << bad;
}

TEST(AudioDiagnosticsToneTest, ChannelLevelsAreMeanSquareDbfsFlooredAtMinus120) {
    struct Case {
        int channels;
        std::vector<double> sums;
        long long frames;
        const char* line;
    };
    const Case cases[] = {
        {0, {}, 0, "VP channels (0) dBFS: "},
        // Digital silence and no frames at all read the same.
        {2, {0.0, 0.0}, 4800, "VP channels (2) dBFS: -120 -120"},
        {2, {1.0, 1.0}, 0, "VP channels (2) dBFS: -120 -120"},
        // Mean squares of 0.01 and 1e-4: -20 and -40 dB.
        {2, {48.0, 0.48}, 4800, "VP channels (2) dBFS: -20 -40"},
        {1, {4800.0}, 4800, "VP channels (1) dBFS: 0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AudioDiagnostics::channelLine(c.channels, c.sums, c.frames),
                  QString::fromUtf8(c.line));
}

// ---- "--audio-test" ----

TEST_F(AudioDiagnosticsTest, ThreeEchoCancelledPassesAndTheChannelReport) {
    // The channel report's capture: a stereo source, loud on the left and quiet on the right.
    for (int i = 0; i < 3; ++i)
        backend->queueOutcome({});
    backend->queueOutcome({std::nullopt, {24000, 2}});
    std::vector<float> stereo = alternating(480, 0.1f, 2);
    for (std::size_t i = 1; i < stereo.size(); i += 2)
        stereo[i] *= 0.01f;

    const bool passed = drive(AudioDiagnostics::run(parts()), stereo, 2);
    EXPECT_TRUE(passed);
    ASSERT_EQ(printed.size(), 5) << printed.join('\n').toStdString();
    EXPECT_EQ(printed[0], QStringLiteral("mic permission: granted"));
    for (int n = 1; n <= 3; ++n) {
        const QString line = printed[n];
        SCOPED_TRACE(line.toStdString());
        EXPECT_TRUE(
            line.startsWith(QStringLiteral("✓ round %1: echoCancelled=yes micChunks=").arg(n)));
        const QStringList fields = line.split(QLatin1Char(' '));
        const int chunks = fields[4].section(QLatin1Char('='), 1).toInt();
        const int nonSilent = fields[5].section(QLatin1Char('='), 1).toInt();
        // 1.5 s of 20 ms chunks, give or take the start.
        EXPECT_GE(chunks, 74);
        EXPECT_LE(chunks, 77);
        EXPECT_GT(nonSilent, 0);
        EXPECT_LE(nonSilent, chunks);
        EXPECT_GT(fields[7].section(QLatin1Char('='), 1).toDouble(), 0.0) << "the tone was heard";
    }
    // -20 dB on the left (an alternating 0.1), -60 dB on the right.
    EXPECT_EQ(printed[4], QStringLiteral("VP channels (2) dBFS: -20 -60"));
    EXPECT_TRUE(backend->events.contains(QStringLiteral("open capture only in its own channels")));
    expectNothingLeftOpen();
}

TEST_F(AudioDiagnosticsTest, AnAllZeroChunkCountsButIsNotNonSilent) {
    // Without the microphone grant the engine sends 20 ms of zeros every 20 ms.
    granted = false;
    const bool passed = drive(AudioDiagnostics::run(parts()), alternating(480, 0.1f));
    EXPECT_TRUE(passed);
    ASSERT_GE(printed.size(), 2);
    EXPECT_EQ(printed[0], QStringLiteral("mic permission: not granted"));
    EXPECT_TRUE(printed[1].startsWith(QStringLiteral("✓ round 1: echoCancelled=no (fallback) ")))
        << printed[1].toStdString();
    EXPECT_TRUE(printed[1].contains(QStringLiteral(" nonSilent=0 "))) << printed[1].toStdString();
    EXPECT_FALSE(printed[1].contains(QStringLiteral(" micChunks=0 "))) << printed[1].toStdString();
    EXPECT_EQ(backend->events.first(), QStringLiteral("open output"));
}

TEST_F(AudioDiagnosticsTest, AFailedPassLeavesTheNextOnesAndTheReportRunning) {
    backend->queueOutcome({});
    // Pass 2: the echo-cancelled start and its plain retry both fail.
    backend->queueOutcome({refused("Connection refused"), {}});
    backend->queueOutcome({refused("Connection refused"), {}});
    backend->queueOutcome({});
    backend->queueOutcome({std::nullopt, {24000, 1}});
    speaking = true;
    const bool passed = drive(AudioDiagnostics::run(parts()), std::vector<float>(480, 0.0f));
    EXPECT_TRUE(passed);
    ASSERT_EQ(printed.size(), 5) << printed.join('\n').toStdString();
    EXPECT_TRUE(printed[1].startsWith(QStringLiteral("✓ round 1: ")));
    EXPECT_EQ(printed[2], QStringLiteral("✗ round 2: Connection refused"));
    EXPECT_TRUE(printed[3].startsWith(QStringLiteral("✓ round 3: ")));
    // Digital silence.
    EXPECT_EQ(printed[4], QStringLiteral("VP channels (1) dBFS: -120"));
    EXPECT_FALSE(backend->hasOpenStreams());
}

TEST_F(AudioDiagnosticsTest, NothingMeasuredFails) {
    for (int i = 0; i < 7; ++i)
        backend->queueOutcome(
            {AudioDeviceError(AudioDeviceError::Kind::NoInput, "No such entity"), {}});
    const bool passed = drive(AudioDiagnostics::run(parts()), {});
    EXPECT_FALSE(passed);
    EXPECT_EQ(printed, (QStringList{QStringLiteral("mic permission: granted"),
                                    QStringLiteral("✗ round 1: No microphone available"),
                                    QStringLiteral("✗ round 2: No microphone available"),
                                    QStringLiteral("✗ round 3: No microphone available"),
                                    QStringLiteral("VP channels (0) dBFS: ")}));
    EXPECT_FALSE(backend->hasOpenStreams());
}

// ---- the first-buffer signal ----

TEST_F(AudioDiagnosticsTest, TheFirstBufferIsKeptOnceAndResetDrainsWhatCameBefore) {
    auto first = std::make_shared<FirstBuffer>();
    auto waitFor = [&](Clock::Duration limit) {
        auto arrival = std::make_shared<std::optional<std::optional<Clock::Duration>>>();
        [](std::shared_ptr<FirstBuffer> f, Clock::Duration l,
           std::shared_ptr<std::optional<std::optional<Clock::Duration>>> out)
            -> QCoro::Task<void> {
            const std::optional<Clock::Duration> at = co_await f->wait(l);
            *out = at;
        }(first, limit, arrival);
        return arrival;
    };

    // Several buffers: the wait ends once, with the first one's time.
    const Clock::Duration start = clock.monotonicNow();
    auto arrival = waitFor(seconds(2.5));
    clock.advance(std::chrono::milliseconds(100));
    first->fire();
    clock.advance(std::chrono::milliseconds(100));
    first->fire();
    clock.runDue();
    ASSERT_TRUE(arrival->has_value());
    ASSERT_TRUE(arrival->value().has_value());
    EXPECT_EQ(*arrival->value() - start, std::chrono::milliseconds(100));

    // A buffer fired before the reset, still on its way to the main thread, is drained.
    first->fire();
    first->reset();
    arrival = waitFor(seconds(2.5));
    clock.advance(seconds(2.4));
    EXPECT_FALSE(arrival->has_value()) << "an old buffer ended the new wait";
    clock.advance(seconds(0.2));
    ASSERT_TRUE(arrival->has_value());
    EXPECT_FALSE(arrival->value().has_value());

    // Arrived before anyone waits: the wait answers at once.
    first->reset();
    first->fire();
    clock.runDue();
    arrival = waitFor(seconds(2.5));
    ASSERT_TRUE(arrival->has_value());
    EXPECT_TRUE(arrival->value().has_value());
}

// ---- "--audio-latency" ----

TEST_F(AudioDiagnosticsTest, LatencyRoundsPauseStopAndStartAfresh) {
    const QString out = folder.filePath(QStringLiteral("latency.txt"));
    QFile stale(out);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("an earlier run\n");
    stale.close();

    const bool passed = drive(AudioDiagnostics::latency(parts(), out), alternating(480, 0.1f));
    EXPECT_TRUE(passed);
    QStringList expected{
        QStringLiteral("mic permission: granted"),
        QStringLiteral("default input: USB Microphone · running elsewhere before the test: false"),
    };
    for (const QString& mode : {QStringLiteral("pause"), QStringLiteral("stop")}) {
        expected.append(mode +
                        QStringLiteral(": configured and prepared in 0.00s (no audio running "
                                       "yet: mic in use no)"));
        for (int n = 1; n <= 4; ++n)
            expected.append(mode +
                            QStringLiteral(" round %1: start() 0.00s · first mic buffer "
                                           "0.00s · mic still in use after ")
                                .arg(n) +
                            mode + QStringLiteral(": no"));
    }
    for (const QString& label :
         {QStringLiteral("fresh, echo-cancelled"), QStringLiteral("fresh, plain")})
        for (int n = 1; n <= 3; ++n)
            expected.append(label +
                            QStringLiteral(" round %1: voice processing on 0.00s · started "
                                           "0.00s · first mic buffer 0.00s · teardown 0.00s")
                                .arg(n));
    // Whole 10 ms frames from the first 20 ms buffer on: the canceller keeps nothing back.
    expected.append(QStringLiteral("fresh, echo-cancelled against plain: first mic buffer after "
                                   "0.00s and 0.00s · echo cancellation adds no start-up time "
                                   "here (the canceller runs in this program, on the same streams "
                                   "as plain recording)"));
    EXPECT_EQ(printed, expected);
    EXPECT_TRUE(errors.isEmpty());

    // The reused engine is corked between its starts; "stop" opens it anew each time.
    const QStringList pauseEvents = backend->events.mid(0, 9);
    EXPECT_EQ(pauseEvents, (QStringList{"open capture", "pause", "resume", "pause", "resume",
                                        "pause", "resume", "pause", "close"}));
    EXPECT_EQ(backend->events.count(QStringLiteral("open capture")), 1 + 4 + 6);
    expectNothingLeftOpen();

    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()),
              expected.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

// The echo-cancelled rounds hear the microphone only through the canceller, which hands back
// whole 10 ms frames: with 100 frames (4 ms) a buffer, its first frame is the third buffer's,
// 40 ms after the plain rounds hear their first.
TEST_F(AudioDiagnosticsTest, EchoCancelledRoundsHearTheMicrophoneThroughTheCanceller) {
    const bool passed =
        drive(AudioDiagnostics::latency(parts(), std::nullopt), alternating(100, 0.1f));
    EXPECT_TRUE(passed);
    const QString all = printed.join('\n');
    int echoRounds = 0;
    int plainRounds = 0;
    for (const QString& line : printed) {
        SCOPED_TRACE(line.toStdString());
        if (line.startsWith(QStringLiteral("fresh, echo-cancelled round "))) {
            ++echoRounds;
            EXPECT_TRUE(line.contains(QStringLiteral(" · first mic buffer 0.04s · ")));
        } else if (line.startsWith(QStringLiteral("fresh, plain round "))) {
            ++plainRounds;
            EXPECT_TRUE(line.contains(QStringLiteral(" · first mic buffer 0.00s · ")));
        }
    }
    EXPECT_EQ(echoRounds, 3) << all.toStdString();
    EXPECT_EQ(plainRounds, 3) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("stalled"))) << all.toStdString();
    EXPECT_EQ(printed.last(), QStringLiteral("fresh, echo-cancelled against plain: first mic "
                                             "buffer after 0.04s and 0.00s · echo cancellation "
                                             "adds 0.04s"));
    expectNothingLeftOpen();
}

// The closing line's figures add up as shown, whatever the means' third decimals are.
TEST(AudioDiagnosticsEchoCost, TheShownDifferenceIsTheDifferenceOfTheShownFigures) {
    EXPECT_EQ(AudioDiagnostics::echoCostLine({0.030, 0.0208}, {0.0146}),
              QStringLiteral("fresh, echo-cancelled against plain: first mic buffer after 0.03s "
                             "and 0.01s · echo cancellation adds 0.02s"));
    static const QRegularExpression figures(
        QStringLiteral("after ([0-9.]+)s and ([0-9.]+)s · echo cancellation adds ([0-9.]+)s$"));
    for (int echo = 0; echo <= 120; echo += 3)
        for (int plain = 0; plain <= 60; plain += 7) {
            const QString line =
                AudioDiagnostics::echoCostLine({echo / 1000.0 + 0.0004}, {plain / 1000.0});
            const auto m = figures.match(line);
            if (!m.hasMatch()) {
                EXPECT_TRUE(line.contains(QStringLiteral("adds no start-up time")))
                    << line.toStdString();
                continue;
            }
            const int shownEcho = qRound(m.captured(1).toDouble() * 100);
            const int shownPlain = qRound(m.captured(2).toDouble() * 100);
            EXPECT_EQ(qRound(m.captured(3).toDouble() * 100), shownEcho - shownPlain)
                << line.toStdString();
        }
    EXPECT_TRUE(AudioDiagnostics::echoCostLine({}, {0.01}).isEmpty());
}

TEST_F(AudioDiagnosticsTest, LatencyLinesShowStallsAndOtherRecorders) {
    // Somebody else records from the default source all along, and our microphone is silent.
    backend->recordings = {{4242, QStringLiteral("Recorder"), QStringLiteral("rec"),
                            QStringLiteral("alsa_input.usb-mic"), false}};
    speaking = false;
    const bool passed = drive(AudioDiagnostics::latency(parts(), std::nullopt), {});
    EXPECT_TRUE(passed);
    ASSERT_GE(printed.size(), 4);
    EXPECT_EQ(
        printed[1],
        QStringLiteral("default input: USB Microphone · running elsewhere before the test: true"));
    EXPECT_EQ(printed[3], QStringLiteral("pause round 1: start() 0.00s · first mic buffer none in "
                                         "2.5s (stalled) · mic still in use after pause: yes"));
    EXPECT_TRUE(printed.last().contains(QStringLiteral("first mic buffer none in 2.5s (stalled)")));
}

TEST_F(AudioDiagnosticsTest, LatencyFailuresEndTheirRoundsAndCloseWhatTheyOpened) {
    struct Case {
        const char* name;
        std::function<void(test::FakeAudioBackend&)> arrange;
        bool measured;
        QStringList lines; // expected among the printed lines
    };
    const std::vector<Case> cases = {
        {"a failed first start ends the pause rounds, not the stop ones",
         [](test::FakeAudioBackend& b) {
             b.queueOutcome({refused("Device busy"), {}});
         },
         true,
         {QStringLiteral("✗ pause round 1: start failed: Device busy"),
          QStringLiteral("stop: configured and prepared in 0.00s (no audio running yet: mic in "
                         "use no)")}},
        {"a cork the server refuses leaves the microphone in use",
         [](test::FakeAudioBackend& b) { b.refusePause = true; },
         true,
         {QStringLiteral("pause round 1: start() 0.00s · first mic buffer 0.00s · mic still in "
                         "use after pause: yes")}},
        {"no source at all measures nothing",
         [](test::FakeAudioBackend& b) {
             b.defaultInput.reset();
             for (int i = 0; i < 20; ++i)
                 b.queueOutcome(
                     {AudioDeviceError(AudioDeviceError::Kind::NoInput, "No such entity"), {}});
         },
         false,
         {QStringLiteral("default input: none · running elsewhere before the test: false"),
          QStringLiteral("✗ fresh, plain round 3: start failed: No such entity")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend = std::make_shared<test::FakeAudioBackend>();
        backend->defaultInput = QStringLiteral("alsa_input.usb-mic");
        backend->listOwnStreams = true;
        devices = std::make_shared<AudioDevices>(backend);
        printed.clear();
        c.arrange(*backend);
        const bool measured =
            drive(AudioDiagnostics::latency(parts(), std::nullopt), alternating(480, 0.1f));
        EXPECT_EQ(measured, c.measured);
        for (const QString& line : c.lines)
            EXPECT_TRUE(printed.contains(line)) << line.toStdString() << "\nprinted:\n"
                                                << printed.join('\n').toStdString();
        EXPECT_FALSE(backend->hasOpenStreams());
    }
}

TEST_F(AudioDiagnosticsTest, AnUnwritableOutputFileIsSaidOnceOnStandardError) {
    // A folder stands where the file should be.
    const QString out = folder.filePath(QStringLiteral("taken"));
    ASSERT_TRUE(QDir().mkpath(out));
    drive(AudioDiagnostics::latency(parts(), out), alternating(480, 0.1f));
    ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Report not written: ") + out + " ("))
        << errors[0].toStdString();
    EXPECT_EQ(printed.size(), 2 + 2 * 5 + 2 * 3 + 1) << "every line still on standard output";
}

} // namespace

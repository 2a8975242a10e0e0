// Chime synthesis, its WAV files, the player's cache and cut-off, and the renderer.
#include "voice/ChimePlayer.h"
#include "voice/ChimeSynth.h"

#include "support/FakeAudioBackend.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace ixo;

TEST(ChimeSynthTest, EveryChimeHasItsLengthPeakAndASilentEnd) {
    const struct {
        Chime chime;
        std::size_t samples;
        double peak;
    } cases[] = {{Chime::dewdrop, 48510, 0.42}, {Chime::glass, 48510, 0.5},
                 {Chime::marimba, 48510, 0.53}, {Chime::kalimba, 48510, 0.48},
                 {Chime::bloom, 48510, 0.57},   {Chime::bubble, 16184, 0.71},
                 {Chime::chirp, 14905, 0.5},    {Chime::musicBox, 48510, 0.46},
                 {Chime::harp, 48510, 0.64},    {Chime::tap, 30120, 0.6}};
    ASSERT_EQ(std::size(cases), std::size_t(Chime::allCases().size()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chime.rawValue().toStdString());
        const auto s = ChimeSynth::samples(c.chime);
        ASSERT_EQ(s.size(), c.samples);
        float peak = 0;
        for (float v : s)
            peak = std::max(peak, std::abs(v));
        EXPECT_NEAR(peak, c.peak, 1e-6);
        EXPECT_EQ(s.back(), 0.0f);
        // Sound, not silence, in the middle of its first tenth of a second.
        float early = 0;
        for (std::size_t i = 0; i < 4410; ++i)
            early = std::max(early, std::abs(s[i]));
        EXPECT_GT(early, 0.1f);
    }
}

TEST(ChimeSynthTest, WavIsA44ByteHeaderAndTruncatedSamples) {
    const QByteArray wav = ChimeSynth::wav({1.0f, -1.0f, -1.5f, 1.5f, 0.5f, -0.5f, 0.0f});
    ASSERT_EQ(wav.size(), 44 + 14);
    const QByteArray header("RIFF\x32\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00"
                            "\x44\xac\x00\x00\x88\x58\x01\x00\x02\x00\x10\x00"
                            "data\x0e\x00\x00\x00",
                            44);
    EXPECT_EQ(wav.left(44), header);
    const QByteArray data("\xff\x7f\x01\x80\x01\x80\xff\x7f\xff\x3f\x01\xc0\x00\x00", 14);
    EXPECT_EQ(wav.mid(44), data);

    EXPECT_EQ(ChimeSynth::wav(Chime::dewdrop).size(), 44 + 2 * 48510);
}

TEST(ChimeSoundTest, ReadsItsWavBackAndRefusesOtherBytes) {
    const auto sound = ChimeSound::fromWav(ChimeSynth::wav(Chime::tap));
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->sampleRate(), 44100);
    EXPECT_NEAR(sound->duration(), 30120.0 / 44100.0, 1e-9);

    QByteArray stereo = ChimeSynth::wav({0.1f, 0.2f});
    stereo[22] = 2; // two channels
    EXPECT_FALSE(ChimeSound::fromWav(stereo));
    EXPECT_FALSE(ChimeSound::fromWav(QByteArray("RIFF")));
    EXPECT_FALSE(ChimeSound::fromWav(ChimeSynth::wav({0.1f}).left(45))); // data cut short
}

TEST(ChimePlayerTest, StopsThePlayingChimeBeforeStartingTheNextAndCachesSounds) {
    auto backend = std::make_shared<test::FakeAudioBackend>();
    ChimePlayer player(backend);
    const auto dewdrop = player.sound(Chime::dewdrop);
    ASSERT_TRUE(dewdrop);
    EXPECT_EQ(player.sound(Chime::dewdrop), dewdrop);
    EXPECT_DOUBLE_EQ(dewdrop->volume, 0.4);

    player.play(Chime::dewdrop);
    player.play(Chime::tap);
    player.play(Chime::tap);
    EXPECT_EQ(backend->events,
              (QStringList{QStringLiteral("play 44100 0.40 48510"), QStringLiteral("stop sound"),
                           QStringLiteral("play 44100 0.40 30120"), QStringLiteral("stop sound"),
                           QStringLiteral("play 44100 0.40 30120")}));
}

TEST(ChimeSynthTest, RenderWritesTenNumberedFilesAndFailsOnAFolderItCannotWrite) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("nested/chimes"));
    ASSERT_TRUE(ChimeSynth::render(folder));
    const QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files, (QStringList{"01-dewdrop.wav", "02-glass.wav", "03-marimba.wav",
                                  "04-kalimba.wav", "05-bloom.wav", "06-bubble.wav", "07-chirp.wav",
                                  "08-musicBox.wav", "09-harp.wav", "10-tap.wav"}));
    EXPECT_EQ(QFile(QDir(folder).filePath(QStringLiteral("07-chirp.wav"))).size(), 44 + 2 * 14905);

    // A file where the folder should be.
    const QString blocked = dir.filePath(QStringLiteral("file"));
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_FALSE(ChimeSynth::render(blocked));
}

// The wake-phrase test tool: its arguments, the unit cases, the copy of its output, the WAV
// files it reads and writes, the files tool on clips where the phrase is faked by a stretch of
// speech, the status report's lines, and the real binary on clips that flite and espeak-ng
// speak at test time.
#include "selftest/WakeWordTest.h"

#include "platform/AudioFileDecoder.h"
#include "platform/PulseAudioBackend.h"
#include "selftest/WavFile.h"
#include "voice/WakeWordListener.h"

#include "support/SilentSoundServer.h"
#include "support/SpeechClips.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

using namespace ixo;
using WakeWordTest::Command;

namespace {

// Runs the tool in this process and answers the lines it printed.
QStringList runTool(const QStringList& arguments,
                    std::function<std::unique_ptr<SpeechRecognizer>()> recognizer = {}) {
    QStringList lines;
    WakeWordTest::Tools tools;
    tools.print = [&lines](const QString& line) { lines.append(line); };
    tools.defaultWav = QDir::temp().filePath(QStringLiteral("never-written.wav"));
    if (recognizer) tools.recognizer = [recognizer](const WakeNetOptions&) { return recognizer(); };
    const bool done = QCoro::waitFor(WakeWordTest::run(arguments, tools));
    EXPECT_TRUE(done);
    return lines;
}

QString textOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("<unreadable>");
    return QString::fromUtf8(file.readAll());
}

void appendLE(QByteArray& out, quint32 value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

// A WAV file's bytes: a format chunk (plain, or extensible when asked) and a data chunk.
QByteArray wavBytes(quint16 format, int bits, int rate, int channels, const QByteArray& data,
                    bool extensible = false, std::optional<quint32> dataSize = std::nullopt) {
    QByteArray fmt;
    appendLE(fmt, extensible ? 0xFFFE : format, 2);
    appendLE(fmt, quint32(channels), 2);
    appendLE(fmt, quint32(rate), 4);
    appendLE(fmt, quint32(rate * channels * bits / 8), 4);
    appendLE(fmt, quint32(channels * bits / 8), 2);
    appendLE(fmt, quint32(bits), 2);
    if (extensible) {
        appendLE(fmt, 22, 2);
        appendLE(fmt, quint32(bits), 2);
        appendLE(fmt, 0, 4);
        appendLE(fmt, format, 2);
        fmt.append(QByteArray(14, '\0'));
    }
    QByteArray out("RIFF");
    appendLE(out, quint32(4 + 8 + fmt.size() + 8 + data.size()), 4);
    out.append("WAVE");
    out.append("fmt ");
    appendLE(out, quint32(fmt.size()), 4);
    out.append(fmt);
    out.append("data");
    appendLE(out, dataSize.value_or(quint32(data.size())), 4);
    out.append(data);
    return out;
}

// `channels` of 16-bit samples at `rate`, each channel made by its own function of time.
QByteArray pcm16(int rate, double secondsLong,
                 const std::vector<std::function<float(double)>>& ch) {
    QByteArray out;
    const int frames = int(std::lround(secondsLong * rate));
    for (int i = 0; i < frames; ++i)
        for (const auto& channel : ch) {
            const float v = std::clamp(channel(double(i) / rate), -1.0f, 1.0f);
            appendLE(out, quint32(quint16(qint16(std::lround(v * 32767.0f)))), 2);
        }
    return out;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Faint room noise (about -70 dB) from a fixed seed.
std::function<float(double)> noise() {
    auto random = std::make_shared<std::mt19937>(11);
    auto normal = std::make_shared<std::normal_distribution<float>>(0.0f, 0.0003f);
    return [random, normal](double) { return (*normal)(*random); };
}

// Someone speaking from `from` to `to` seconds: a 300 Hz tone at about -30 dB over the noise.
std::function<float(double)> speech(double from, double to) {
    auto quiet = noise();
    return [quiet, from, to](double t) {
        const float tone = t >= from && t < to ? float(0.045 * std::sin(2 * M_PI * 300 * t)) : 0;
        return tone + quiet(t);
    };
}

std::optional<double> numberAfter(const QString& line, const QString& before) {
    const QRegularExpression pattern(QRegularExpression::escape(before) +
                                     QStringLiteral("([0-9.]+)s"));
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1).toDouble();
}

} // namespace

TEST(WakeWordTestCommand, ArgumentsChooseTheToolAndAnOptionsValueIsNeverAnotherOption) {
    const QString folder = QStringLiteral("/work/here");
    const QString wav = QStringLiteral("/data/wake-live.wav");
    struct Case {
        const char* name;
        QStringList arguments;
        Command::Tool tool;
        QString out = {};
        std::optional<double> fake = {};
        QStringList clips = {};
        double seconds = 0;
        QString wav = {};
        std::optional<double> triggerAt = {};
        std::optional<double> threshold = {};
        bool error = false;
        bool note = false;
    };
    using T = Command::Tool;
    const Case cases[] = {
        {"nothing", {}, T::Usage},
        {"the tool comes first", {"--out", "copy.txt", "unit"}, T::Usage},
        {"tools are matched exactly", {"Unit"}, T::Usage},
        {"unknown tool", {"benchmark"}, T::Usage},
        {"a relative copy", {"unit", "--out", "copy.txt"}, T::Unit, "/work/here/copy.txt"},
        {"an absolute copy", {"unit", "--out", "/tmp/x/../copy.txt"}, T::Unit, "/tmp/copy.txt"},
        {"--out last names nothing",
         {"unit", "--out"},
         T::Unit,
         {},
         {},
         {},
         0,
         {},
         {},
         {},
         false,
         true},
        {"a flag is never the copy",
         {"unit", "--out", "--fake"},
         T::Unit,
         {},
         0.5,
         {},
         0,
         {},
         {},
         {},
         false,
         true},
        {"status asks for nothing",
         {"status", "--request"},
         T::Status,
         {},
         {},
         {},
         0,
         {},
         {},
         {},
         false,
         true},
        {"files with a fake delay",
         {"files", "--fake", "0.7", "a/a.wav", "./b.wav"},
         T::Files,
         {},
         0.7,
         {"a/a.wav", "./b.wav"}},
        {"--fake without a number", {"files", "--fake", "./a.wav"}, T::Files, {}, 0.5, {"./a.wav"}},
        {"a file is named with a slash",
         {"files", "clip.wav", "./clip.wav"},
         T::Files,
         {},
         {},
         {"./clip.wav"},
         0,
         {},
         {},
         {},
         false,
         true},
        {"a threshold for the sweep",
         {"files", "--threshold", "0.25", "x/c.wav"},
         T::Files,
         {},
         {},
         {"x/c.wav"},
         0,
         {},
         {},
         0.25},
        {"the copy is not a clip",
         {"files", "--out", "o.txt", "x/c.wav", "./o.txt"},
         T::Files,
         "/work/here/o.txt",
         {},
         {"x/c.wav"},
         0,
         {},
         {},
         {},
         false,
         true},
        {"live's defaults", {"live"}, T::Live, {}, {}, {}, 20, wav},
        {"live in full",
         {"live", "5", "x.wav", "--now", "2", "--fake", "1"},
         T::Live,
         {},
         1.0,
         {},
         5,
         "/work/here/x.wav",
         2.0},
        {"a flag is never live's file", {"live", "5", "--fake"}, T::Live, {}, 0.5, {}, 5, wav},
        {"listen's default", {"listen"}, T::Listen, {}, {}, {}, 12},
        {"listen for a while", {"listen", "3.5"}, T::Listen, {}, {}, {}, 3.5},
        // What cannot be used is said and left out; the run goes on with the defaults.
        {"a negative fake delay",
         {"files", "--fake", "-1"},
         T::Files,
         {},
         0.5,
         {},
         0,
         {},
         {},
         {},
         false,
         true},
        {"an infinite fake delay",
         {"files", "--fake", "inf"},
         T::Files,
         {},
         0.5,
         {},
         0,
         {},
         {},
         {},
         false,
         true},
        {"a threshold of nothing",
         {"files", "--threshold"},
         T::Files,
         {},
         {},
         {},
         0,
         {},
         {},
         {},
         false,
         true},
        {"a threshold of 0",
         {"files", "--threshold", "0"},
         T::Files,
         {},
         {},
         {},
         0,
         {},
         {},
         {},
         false,
         true},
        {"a threshold that is no probability",
         {"files", "--threshold", "1"},
         T::Files,
         {},
         {},
         {},
         0,
         {},
         {},
         {},
         false,
         true},
        {"a threshold that is not a number",
         {"files", "--threshold", "nan", "./a.wav"},
         T::Files,
         {},
         {},
         {"./a.wav"},
         0,
         {},
         {},
         {},
         false,
         true},
        {"an unknown option",
         {"files", "--slow", "./a.wav"},
         T::Files,
         {},
         {},
         {"./a.wav"},
         0,
         {},
         {},
         {},
         false,
         true},
        {"--now without a time",
         {"live", "--now"},
         T::Live,
         {},
         {},
         {},
         20,
         wav,
         {},
         {},
         false,
         true},
        {"endless live", {"live", "inf"}, T::Live, {}, {}, {}, 20, wav, {}, {}, false, true},
        {"not a length", {"listen", "soon"}, T::Listen, {}, {}, {}, 12, {}, {}, {}, false, true},
        {"a negative length", {"listen", "-3"}, T::Listen, {}, {}, {}, 12, {}, {}, {}, false, true},
        // The one error: the run says why and shows the usage line.
        {"the audio over the copy",
         {"live", "5", "o.txt", "--out", "o.txt"},
         T::Live,
         "/work/here/o.txt",
         {},
         {},
         5,
         "/work/here/o.txt",
         {},
         {},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Command command = WakeWordTest::parse(c.arguments, folder, wav);
        EXPECT_EQ(command.tool, c.tool);
        EXPECT_EQ(command.out, c.out);
        EXPECT_EQ(command.fake, c.fake);
        EXPECT_EQ(command.clips, c.clips);
        EXPECT_EQ(command.threshold, c.threshold);
        EXPECT_EQ(command.triggerAt, c.triggerAt);
        if (c.tool == T::Live || c.tool == T::Listen) {
            EXPECT_EQ(command.seconds, c.seconds);
        }
        if (c.tool == T::Live) {
            EXPECT_EQ(command.wav, c.wav);
        }
        EXPECT_EQ(!command.error.isEmpty(), c.error) << command.error.toStdString();
        EXPECT_EQ(!command.notes.isEmpty(), c.note) << command.notes.join('|').toStdString();
    }
}

TEST(WakeWordTestUnit, EveryCasePassesAndEachTableEndsWithItsSummary) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString copy = folder.filePath(QStringLiteral("unit.txt"));
    // An older copy is replaced, not added to.
    writeFile(copy, "an earlier run\n");
    const QStringList lines = runTool({QStringLiteral("unit"), QStringLiteral("--out"), copy});

    const QList<WakeWordTest::PhraseCase>& phrases = WakeWordTest::phraseCases();
    ASSERT_EQ(lines.size(), phrases.size() + 1 + 7 + 1) << lines.join('\n').toStdString();
    for (qsizetype i = 0; i < phrases.size(); ++i) {
        const QString expected =
            QStringLiteral("PASS “") + phrases[i].phrase + QStringLiteral("” → ") +
            (phrases[i].start ? QString::number(*phrases[i].start) : QStringLiteral("no match"));
        EXPECT_EQ(lines[i], expected);
    }
    EXPECT_EQ(lines[phrases.size()], QStringLiteral("✓ all 21 phrase cases pass"));
    const QStringList microphones = lines.mid(phrases.size() + 1, 7);
    EXPECT_EQ(microphones.filter(QRegularExpression(QStringLiteral("^PASS "))).size(), 7)
        << microphones.join('\n').toStdString();
    EXPECT_TRUE(microphones.contains(QStringLiteral("PASS Web Browser Helper → Web Browser")));
    EXPECT_TRUE(microphones.contains(QStringLiteral("PASS videomeet → Video.Meet")));
    EXPECT_EQ(lines.last(), QStringLiteral("✓ all 7 microphone cases pass"));

    EXPECT_EQ(textOf(copy), lines.join('\n') + '\n');
    EXPECT_EQ(QFileInfo(copy).permissions() & (QFile::ReadGroup | QFile::ReadOther),
              QFileDevice::Permissions());
}

TEST(WakeWordTestUnit, ARealFailureIsReportedWithWhatWasExpected) {
    QStringList lines;
    const bool passed = WakeWordTest::unit([&](const QString& l) { lines.append(l); },
                                           QStringLiteral("/usr/bin/arecord"));
    // Our own executable named as a recorder: the case that expects it ignored fails.
    EXPECT_FALSE(passed);
    EXPECT_TRUE(lines.contains(QStringLiteral("FAIL arecord → ignored (expected arecord)")))
        << lines.join('\n').toStdString();
    EXPECT_EQ(lines.last(), QStringLiteral("✗ 1 of 7 failed"));
}

TEST(WakeWordTestOutput, TheCopyIsReplacedWholeAndNeverNamedByAFlag) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));

    // A flag after --out names no file: nothing appears in the current folder.
    runTool({QStringLiteral("unit"), QStringLiteral("--out"), QStringLiteral("--fake")});
    runTool({QStringLiteral("unit"), QStringLiteral("--out")});
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList());

    // A relative name is taken from the current folder. The old file is replaced by a new
    // one, not written over in place: another name for the old file keeps the old text.
    writeFile(folder.filePath(QStringLiteral("copy.txt")), "old\n");
    ASSERT_EQ(::link(QFile::encodeName(folder.filePath(QStringLiteral("copy.txt"))).constData(),
                     QFile::encodeName(folder.filePath(QStringLiteral("old.txt"))).constData()),
              0);
    const QStringList lines = runTool(
        {QStringLiteral("status-not"), QStringLiteral("--out"), QStringLiteral("ignored.txt")});
    EXPECT_EQ(lines, QStringList{WakeWordTest::usageLine});
    runTool({QStringLiteral("unit"), QStringLiteral("--out"), QStringLiteral("copy.txt")});
    EXPECT_TRUE(textOf(folder.filePath(QStringLiteral("copy.txt")))
                    .endsWith(QStringLiteral("✓ all 7 microphone cases pass\n")));
    EXPECT_EQ(textOf(folder.filePath(QStringLiteral("old.txt"))), QStringLiteral("old\n"));
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("ignored.txt"))));

    // An argument error is said, with the usage line, into the copy as well.
    runTool({QStringLiteral("live"), QStringLiteral("5"), QStringLiteral("error.txt"),
             QStringLiteral("--out"), QStringLiteral("error.txt")});
    EXPECT_EQ(textOf(folder.filePath(QStringLiteral("error.txt"))),
              QStringLiteral("the audio and the copy of the output need different files\n") +
                  WakeWordTest::usageLine + '\n');
    ASSERT_TRUE(QDir::setCurrent(previous));
}

TEST(WakeWordTestWav, ReadsEveryLayoutAsItsFirstChannelAt24kHz) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Channel 0 holds 0.5, channel 1 -0.25: what comes out must be 0.5 throughout.
    const auto frames = [](int count, int channels, auto sample) {
        QByteArray out;
        for (int i = 0; i < count; ++i)
            for (int c = 0; c < channels; ++c)
                sample(out, c == 0 ? 0.5 : -0.25);
        return out;
    };
    const auto int16 = [](QByteArray& o, double v) {
        appendLE(o, quint32(quint16(qint16(std::lround(v * 32768)))), 2);
    };
    const auto uint8 = [](QByteArray& o, double v) { o.append(char(std::lround(128 + v * 128))); };
    const auto int24 = [](QByteArray& o, double v) {
        appendLE(o, quint32(qint32(std::lround(v * 8388608))) & 0xFFFFFF, 3);
    };
    const auto int32 = [](QByteArray& o, double v) {
        appendLE(o, quint32(qint32(std::lround(v * 2147483647.0))), 4);
    };
    const auto float32 = [](QByteArray& o, double v) {
        const float f = float(v);
        quint32 bits;
        std::memcpy(&bits, &f, 4);
        appendLE(o, bits, 4);
    };
    struct Case {
        const char* name;
        QByteArray bytes;
        std::size_t frames;
    };
    const Case cases[] = {
        {"16-bit mono", wavBytes(1, 16, 24000, 1, frames(2400, 1, int16)), 2400},
        {"8-bit stereo", wavBytes(1, 8, 24000, 2, frames(2400, 2, uint8)), 2400},
        {"24-bit stereo", wavBytes(1, 24, 24000, 2, frames(2400, 2, int24)), 2400},
        {"32-bit", wavBytes(1, 32, 24000, 1, frames(2400, 1, int32)), 2400},
        {"float, extensible", wavBytes(3, 32, 24000, 2, frames(2400, 2, float32), true), 2400},
        {"48 kHz stereo", wavBytes(1, 16, 48000, 2, frames(9600, 2, int16)), 4800},
        {"16 kHz", wavBytes(1, 16, 16000, 1, frames(3200, 1, int16)), 4800},
        // As streaming writers leave it: the data chunk's size is never filled in.
        {"data size left at 0", wavBytes(1, 16, 24000, 1, frames(2400, 1, int16), false, 0u), 2400},
        {"data size past the end",
         wavBytes(1, 16, 24000, 1, frames(2400, 1, int16), false, 0xFFFFFFFFu), 2400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(QStringLiteral("clip.wav"));
        writeFile(path, c.bytes);
        const WavFile::Reading r = WavFile::read(path);
        ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
        ASSERT_EQ(r.samples.size(), c.frames);
        // Past the converter's ramp at either end the level is channel 0's.
        for (std::size_t i = 200; i + 200 < r.samples.size(); i += 97)
            ASSERT_NEAR(r.samples[i], 0.5, 0.01) << i;
    }
}

TEST(WakeWordTestWav, RefusesWhatIsNotAudioItCanRead) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray samples(200, '\0');
    QByteArray dataFirst("RIFF");
    appendLE(dataFirst, 4 + 8 + 4, 4);
    dataFirst.append("WAVEdata");
    appendLE(dataFirst, 4, 4);
    dataFirst.append("\0\0\0\0", 4);
    const QByteArray shortFormat =
        QByteArray("RIFF\x14\0\0\0WAVEfmt \x08\0\0\0", 20) + QByteArray(8, '\x01');
    // The format chunk says it is 4 GB long: the samples after it are never reached.
    QByteArray lyingFormat = wavBytes(1, 16, 24000, 1, samples);
    qToLittleEndian<quint32>(0xFFFFFFF0u, lyingFormat.data() + 16);
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"not a WAV file", QByteArray("ID3 this is something else")},
        {"empty", QByteArray()},
        {"compressed", wavBytes(2, 4, 24000, 1, samples)},
        {"12-bit", wavBytes(1, 12, 24000, 1, samples)},
        {"no channels", wavBytes(1, 16, 24000, 0, samples)},
        {"a rate of 0", wavBytes(1, 16, 0, 1, samples)},
        {"samples before their format", dataFirst},
        {"a format chunk cut short", shortFormat},
        {"no data chunk", wavBytes(1, 16, 24000, 1, samples).left(36)},
        {"cut inside its format chunk", wavBytes(1, 16, 24000, 1, samples).left(28)},
        {"a format chunk whose size runs past the end", lyingFormat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(QStringLiteral("bad.wav"));
        writeFile(path, c.bytes);
        const WavFile::Reading r = WavFile::read(path);
        EXPECT_FALSE(r.error.isEmpty());
        EXPECT_TRUE(r.samples.empty());
    }
    EXPECT_FALSE(WavFile::read(folder.filePath(QStringLiteral("missing.wav"))).error.isEmpty());
}

// What fills the memory is the length at 24 kHz, not the file's bytes: 8-bit mono at 1 kHz grows
// 96-fold as float. A file just past the decoder's longest is refused before any of it is
// converted; the fixture is a header and a sparse data chunk, a few bytes on the disk.
TEST(WakeWordTestWav, RefusesAFileLongerThanTheDecoderTakes) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const int rate = 1000;
    const auto frames = quint32(AudioFileDecoder::longestSeconds * rate) + 1;
    const QString path = folder.filePath(QStringLiteral("long.wav"));
    const QByteArray header = wavBytes(1, 8, rate, 1, QByteArray(), false, frames);
    writeFile(path, header);
    ASSERT_TRUE(QFile(path).resize(header.size() + frames));
    const WavFile::Reading r = WavFile::read(path);
    EXPECT_EQ(r.error, QStringLiteral("it is longer than 30 minutes"));
    EXPECT_TRUE(r.samples.empty()) << r.samples.size() << " samples";
}

// Only a regular file is read, and only up to the bound: a FIFO would wait for a writer for
// ever, and /dev/zero would fill the memory. A link to a good file is read.
TEST(WakeWordTestWav, ReadsOnlyARegularFileWithinTheBound) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString good = folder.filePath(QStringLiteral("good.wav"));
    writeFile(good, wavBytes(1, 16, 24000, 1, QByteArray(4800, '\x10')));
    const QString fifo = folder.filePath(QStringLiteral("fifo.wav"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Sparse: as large as it says without taking the space.
    const QString huge = folder.filePath(QStringLiteral("huge.wav"));
    writeFile(huge, wavBytes(1, 16, 24000, 1, QByteArray(4800, '\x10')));
    ASSERT_TRUE(QFile(huge).resize(WavFile::largestFile + 1));
    const auto linkTo = [&](const QString& target, const QString& name) {
        const QString link = folder.filePath(name);
        EXPECT_TRUE(QFile::link(target, link));
        return link;
    };
    struct Case {
        const char* name;
        QString path;
        // Part of the reason given; empty when the file is read.
        QString why;
    };
    const Case cases[] = {
        {"a FIFO", fifo, QStringLiteral("FIFO")},
        {"a link to a FIFO", linkTo(fifo, QStringLiteral("to-fifo.wav")), QStringLiteral("FIFO")},
        {"/dev/zero", QStringLiteral("/dev/zero"), QStringLiteral("device")},
        {"a folder", folder.path(), QStringLiteral("folder")},
        {"larger than the bound", huge, QStringLiteral("too large")},
        {"missing", folder.filePath(QStringLiteral("missing.wav")), QStringLiteral("exist")},
        {"a link to a good file", linkTo(good, QStringLiteral("to-good.wav")), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WavFile::Reading r = WavFile::read(c.path);
        if (c.why.isEmpty()) {
            EXPECT_TRUE(r.error.isEmpty()) << r.error.toStdString();
            EXPECT_EQ(r.samples.size(), 2400u);
        } else {
            EXPECT_TRUE(r.error.contains(c.why)) << r.error.toStdString();
            EXPECT_TRUE(r.samples.empty());
        }
    }
}

TEST(WakeWordTestWav, WritesTheHeaderThenTheChunksInOrder) {
    const std::optional<QByteArray> empty = WavFile::encode({});
    ASSERT_TRUE(empty);
    ASSERT_EQ(empty->size(), 44);
    const auto* h = reinterpret_cast<const uchar*>(empty->constData());
    EXPECT_EQ(empty->left(4), "RIFF");
    EXPECT_EQ(qFromLittleEndian<quint32>(h + 4), 36u);
    EXPECT_EQ(empty->mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(qFromLittleEndian<quint32>(h + 16), 16u);
    EXPECT_EQ(qFromLittleEndian<quint16>(h + 20), 1u);     // PCM
    EXPECT_EQ(qFromLittleEndian<quint16>(h + 22), 1u);     // mono
    EXPECT_EQ(qFromLittleEndian<quint32>(h + 24), 24000u); // rate
    EXPECT_EQ(qFromLittleEndian<quint32>(h + 28), 48000u); // bytes a second
    EXPECT_EQ(qFromLittleEndian<quint16>(h + 32), 2u);
    EXPECT_EQ(qFromLittleEndian<quint16>(h + 34), 16u);
    EXPECT_EQ(empty->mid(36, 4), "data");
    EXPECT_EQ(qFromLittleEndian<quint32>(h + 40), 0u);

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("handed.wav"));
    QByteArray first, second;
    for (int i = 0; i < 1200; ++i)
        appendLE(first, quint32(quint16(qint16(8192))), 2);
    for (int i = 0; i < 480; ++i)
        appendLE(second, quint32(quint16(qint16(-16384))), 2);
    ASSERT_TRUE(WavFile::write({first, second}, path).ok);
    const std::optional<QByteArray> written = WavFile::encode({first, second});
    ASSERT_TRUE(written);
    EXPECT_EQ(written->size(), 44 + first.size() + second.size());
    const WavFile::Reading back = WavFile::read(path);
    ASSERT_EQ(back.samples.size(), 1680u);
    EXPECT_FLOAT_EQ(back.samples[0], 0.25f);
    EXPECT_FLOAT_EQ(back.samples[1199], 0.25f);
    EXPECT_FLOAT_EQ(back.samples[1200], -0.5f);
    EXPECT_DOUBLE_EQ(WakeWordTest::secondsOf({first, second}), 1680.0 / 24000.0);
}

// A stretch of speech stands in for the phrase ("--fake 0.5"), so the detector's own rules
// decide the rest without a recogniser: speech starts at 1.0 s, the phrase counts as heard
// half a second after the gate opened, the voice stops at 2.5 s and the microphone is let go
// 0.7 s later.
TEST(WakeWordTestFiles, TheReportGivesThePhraseTheReleaseAndTheAudioHandedOn) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString spoken = folder.filePath(QStringLiteral("spoken.wav"));
    const QString quiet = folder.filePath(QStringLiteral("quiet.wav"));
    const QString leftEar = folder.filePath(QStringLiteral("left-ear.wav"));
    const QString rightEar = folder.filePath(QStringLiteral("right-ear.wav"));
    const QString broken = folder.filePath(QStringLiteral("broken.wav"));
    writeFile(spoken, wavBytes(1, 16, 24000, 1, pcm16(24000, 3.5, {speech(1.0, 2.5)})));
    writeFile(quiet, wavBytes(1, 16, 24000, 1, pcm16(24000, 3.5, {noise()})));
    // Stereo at 48 kHz, the voice on one side only: only the first channel counts.
    writeFile(leftEar, wavBytes(1, 16, 48000, 2, pcm16(48000, 3.5, {speech(1.0, 2.5), noise()})));
    writeFile(rightEar, wavBytes(1, 16, 48000, 2, pcm16(48000, 3.5, {noise(), speech(1.0, 2.5)})));
    writeFile(broken, "RIFF");
    // Not WAV: a Sun audio file (big-endian 16-bit PCM at 16 kHz), read through the platform's
    // decoders; and a text file that only looks like audio by its name.
    const QString sun = folder.filePath(QStringLiteral("spoken.au"));
    const QString text = folder.filePath(QStringLiteral("notes.ogg"));
    {
        QByteArray samples = pcm16(16000, 3.5, {speech(1.0, 2.5)});
        for (qsizetype i = 0; i + 1 < samples.size(); i += 2)
            std::swap(samples[i], samples[i + 1]);
        QByteArray au(".snd");
        for (const quint32 field : {24u, quint32(samples.size()), 3u, 16000u, 1u}) {
            char bytes[4];
            qToBigEndian(field, bytes);
            au.append(bytes, 4);
        }
        writeFile(sun, au + samples);
    }
    writeFile(text, "these are notes, not sound\n");

    const QStringList lines =
        runTool({QStringLiteral("files"), QStringLiteral("--fake"), QStringLiteral("0.5"),
                 QStringLiteral("--fast"), spoken, quiet, broken, leftEar, rightEar, sun, text},
                [] { return std::unique_ptr<SpeechRecognizer>(); });
    const QString all = lines.join('\n');

    // Each file's report is the first line after its "▶" line that does not start with four
    // spaces (the detector's own narration).
    const auto report = [&lines](const QString& name) {
        const qsizetype at = lines.indexOf(QStringLiteral("▶ ") + name);
        for (qsizetype i = at + 1; at >= 0 && i < lines.size(); ++i)
            if (!lines[i].startsWith(QStringLiteral("    "))) return lines[i];
        return QString();
    };
    for (const char* name : {"spoken.wav", "left-ear.wav", "spoken.au"}) {
        SCOPED_TRACE(name);
        const QString line = report(QString::fromLatin1(name));
        ASSERT_TRUE(line.startsWith(QStringLiteral("  ✓ phrase at "))) << all.toStdString();
        EXPECT_NEAR(numberAfter(line, QStringLiteral("phrase at ")).value_or(-1), 1.58, 0.05);
        EXPECT_TRUE(line.contains(QStringLiteral(" of 3.50s,")));
        EXPECT_NEAR(numberAfter(line, QStringLiteral("released at ")).value_or(-1), 3.24, 0.05);
        // From 0.3 s before the voice to the release, as it was heard.
        const double handed = numberAfter(line, QStringLiteral("handed ")).value_or(-1);
        EXPECT_NEAR(handed, 2.5, 0.1);
        const QString saved =
            QFileInfo(QString::fromLatin1(name)).completeBaseName() + QStringLiteral(".handed.wav");
        EXPECT_TRUE(line.endsWith(QStringLiteral("→ ") + saved)) << line.toStdString();
        const WavFile::Reading back = WavFile::read(folder.filePath(saved));
        ASSERT_TRUE(back.error.isEmpty());
        EXPECT_NEAR(double(back.samples.size()) / 24000, handed, 0.006);
    }
    EXPECT_EQ(report(QStringLiteral("quiet.wav")), QStringLiteral("  · no phrase (3.50s)"));
    EXPECT_EQ(report(QStringLiteral("right-ear.wav")), QStringLiteral("  · no phrase (3.50s)"));
    EXPECT_TRUE(lines.contains(QStringLiteral("✗ broken.wav: can't read (it is not a WAV file)")));
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("quiet.handed.wav"))));
    EXPECT_TRUE(lines.contains(
        QStringLiteral("✗ notes.ogg: can't read (not audio this computer can decode)")))
        << all.toStdString();
    // The unreadable files count among the files given.
    EXPECT_EQ(lines.last(), QStringLiteral("detected in 3 of 7 files"));
}

// What is not a regular file is named with what it is, and neither reader waits on a FIFO or
// reads a device without end.
TEST(WakeWordTestFiles, WhatIsNoRegularFileIsNamedAndNeverRead) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("clips")));
    ASSERT_EQ(
        ::mkfifo(QFile::encodeName(folder.filePath(QStringLiteral("fifo.wav"))).constData(), 0600),
        0);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), folder.filePath(QStringLiteral("zero"))));
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    const QStringList lines =
        runTool({QStringLiteral("files"), QStringLiteral("--fake"), QStringLiteral("0.5"),
                 QStringLiteral("--fast"), QStringLiteral("./clips/"), QStringLiteral("./fifo.wav"),
                 QStringLiteral("./zero"), QStringLiteral("/dev/zero")},
                [] { return std::unique_ptr<SpeechRecognizer>(); });
    ASSERT_TRUE(QDir::setCurrent(previous));
    // "zero" and "/dev/zero" both read as "zero".
    const std::pair<const char*, qsizetype> expected[] = {
        {"✗ clips: a folder, not a file", 1},
        {"✗ fifo.wav: can't read (it is a FIFO)", 1},
        {"✗ zero: can't read (it is a device)", 2},
    };
    for (const auto& [line, times] : expected)
        EXPECT_EQ(lines.count(QString::fromUtf8(line)), times) << line << "\n"
                                                               << lines.join('\n').toStdString();
    EXPECT_EQ(lines.last(), QStringLiteral("detected in 0 of 4 files"));
}

TEST(WakeWordTestStatus, EachFactHasItsLine) {
    WakeWordTest::StatusFacts facts;
    facts.microphoneGranted = true;
    facts.networkLoads = true;
    facts.language = QStringLiteral("en-US");
    facts.threshold = 0.75;
    facts.device =
        AudioInputDevice{QStringLiteral("alsa_input.pci"), QStringLiteral("Built-in Audio"),
                         QStringLiteral("pci"), QStringLiteral("internal")};
    facts.recorders = {{4242, QStringLiteral("arecord"), QStringLiteral("arecord")},
                       {77, QString(), std::nullopt}};
    facts.pausingApp = QStringLiteral("arecord");
    facts.onBattery = true;
    facts.wakeWord = true;
    EXPECT_EQ(WakeWordTest::statusLines(facts),
              (QStringList{
                  "microphone permission: granted",
                  "recogniser en-US: on-device true, available true",
                  "recogniser model: the wake network built into Ixo (loads)",
                  "wake phrase: “hey ixo” at probability 0.75",
                  "wake word language: en-US",
                  "would listen on: Built-in Audio",
                  "other processes recording: 4242 arecord (counts as arecord), 77  (ignored)",
                  "app the listener would pause for: arecord",
                  "on battery: true",
                  "lid closed: false",
                  "wake word setting: on, on battery power: off",
              }));

    WakeWordTest::StatusFacts bare;
    bare.language = QStringLiteral("none");
    const QStringList lines = WakeWordTest::statusLines(bare);
    for (const char* expected :
         {"recogniser en-US: on-device true, available false",
          "recogniser model: the wake network built into Ixo (damaged: reinstall Ixo)",
          "wake word language: none", "would listen on: nothing (no usable microphone)",
          "other processes recording: none", "app the listener would pause for: none",
          "on battery: false (UPower does not answer)"})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(expected))) << expected << "\n"
                                                                 << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("microphone permission: not granted")));
}

namespace {

QProcessEnvironment privateEnvironment(const QString& home) {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

} // namespace

// With no sound server nothing can listen: the run says so and claims nothing.
TEST(WakeWordTestBinary, ListenWithoutASoundServerNeverClaimsItListened) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment environment = privateEnvironment(home.path());
    environment.insert(QStringLiteral("PULSE_SERVER"),
                       QStringLiteral("unix:") + home.filePath(QStringLiteral("no-server")));
    QProcess ixo;
    ixo.setProcessEnvironment(environment);
    ixo.start(QStringLiteral(IXO_BINARY),
              {QStringLiteral("--wake-test"), QStringLiteral("listen"), QStringLiteral("2")});
    ASSERT_TRUE(ixo.waitForFinished(60000));
    const QStringList lines =
        QString::fromUtf8(ixo.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    const QString all = lines.join('\n');
    EXPECT_TRUE(
        lines.filter(QRegularExpression(QStringLiteral("^ *[0-9.]+s listening$"))).isEmpty())
        << all.toStdString();
    ASSERT_FALSE(lines.isEmpty());
    // Named as what is missing, not as a grant to give.
    EXPECT_EQ(lines.last(),
              QStringLiteral("✗ never listened in 2s: ") + WakeWordListener::noSoundServer)
        << all.toStdString();
    EXPECT_TRUE(lines.filter(QStringLiteral("✓")).isEmpty()) << all.toStdString();
}

// A server that takes the connection and never answers: the run says that it does not answer,
// and ends within the sound server's bound, not after the library's own 30 s for each question.
TEST(WakeWordTestBinary, ListenAgainstASoundServerThatNeverAnswersSaysSoAndEnds) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    test::SilentSoundServer silent(home.filePath(QStringLiteral("pulse")));
    ASSERT_TRUE(silent.isOpen());
    QProcessEnvironment environment = privateEnvironment(home.path());
    environment.insert(QStringLiteral("PULSE_SERVER"), QString::fromUtf8(silent.address()));
    QProcess ixo;
    ixo.setProcessEnvironment(environment);
    QElapsedTimer took;
    took.start();
    ixo.start(QStringLiteral(IXO_BINARY),
              {QStringLiteral("--wake-test"), QStringLiteral("listen"), QStringLiteral("2")});
    ASSERT_TRUE(ixo.waitForFinished(120000));
    const qint64 ms = took.elapsed();
    const QStringList lines =
        QString::fromUtf8(ixo.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    const QString all = lines.join('\n');
    EXPECT_GT(silent.connections(), 0) << "never asked the stand-in";
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(),
              QStringLiteral("✗ never listened: ") + WakeWordListener::soundServerSilent)
        << all.toStdString();
    EXPECT_TRUE(WakeWordListener::soundServerSilent.contains(
        QStringLiteral("sound server does not answer")));
    EXPECT_TRUE(lines.filter(QStringLiteral("✓")).isEmpty()) << all.toStdString();
    // The backend's wait, with a start and a quit of the program around it; the library's own
    // time-out of a connection is 30 s.
    EXPECT_LT(ms, PulseAudioBackend::answerTimeoutMs + 10000) << all.toStdString();
}

TEST(WakeWordTestBinary, TheUnitCasesPassInTheRealProgram) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess ixo;
    ixo.setProcessEnvironment(privateEnvironment(home.path()));
    ixo.start(QStringLiteral(IXO_BINARY), {QStringLiteral("--wake-test"), QStringLiteral("unit")});
    ASSERT_TRUE(ixo.waitForFinished(60000));
    EXPECT_EQ(ixo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(ixo.exitCode(), 0);
    const QStringList lines =
        QString::fromUtf8(ixo.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(lines.contains(QStringLiteral("✓ all 21 phrase cases pass")));
    EXPECT_TRUE(lines.contains(QStringLiteral("✓ all 7 microphone cases pass")));
    EXPECT_TRUE(lines.filter(QStringLiteral("FAIL")).isEmpty()) << lines.join('\n').toStdString();
}

// The real program's files tool over speech made now: flite's and espeak-ng's voices say the
// phrase and its look-alikes. The same clips at two thresholds, as a sweep would run them.
TEST(WakeWordTestBinary, FilesHearsMostSpokenPhrasesAndNoLookAlike) {
    if (!test::SpeechClips::available()) GTEST_SKIP() << "needs flite and espeak-ng";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString clipsFolder = home.filePath(QStringLiteral("clips"));
    ASSERT_TRUE(QDir().mkpath(clipsFolder));
    test::SpeechClips synthesiser(home.path());

    struct Clip {
        QString file;
        QString label;
        bool positive;
        bool counted; // recall is promised for it
    };
    QList<Clip> clips;
    const auto make = [&](const char* program, const char* voice, const QString& text,
                          bool positive, bool counted) {
        const auto spoken =
            synthesiser.speak(QString::fromLatin1(program), QString::fromLatin1(voice), text);
        ASSERT_TRUE(spoken) << program << " " << voice;
        QByteArray pcm;
        for (const float v : spoken->samples)
            appendLE(pcm, quint32(quint16(qint16(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767)))),
                     2);
        const QString file = QStringLiteral("%1/clip%2.wav").arg(clipsFolder).arg(clips.size());
        writeFile(file, wavBytes(1, 16, 24000, 1, pcm));
        clips.append({file, spoken->voice + QStringLiteral(" “") + text + QStringLiteral("”"),
                      positive, counted});
    };
    const char* const positives[] = {"Hey {name}.", "hey {name}", "Hey {name}, open my mail.",
                                     "Hey {name} what's the weather like"};
    struct Voice {
        const char* program;
        const char* voice;
        const char* name;
        bool counted;
    };
    const Voice voices[] = {{"flite", "awb", "ickso", true},
                            {"flite", "slt", "ickso", true},
                            {"flite", "rms", "ickso", true},
                            {"espeak-ng", "en-us", "iksoh", true}};
    for (const Voice& v : voices) {
        const QString name = QString::fromLatin1(v.name);
        for (const char* text : positives)
            make(v.program, v.voice,
                 QString::fromLatin1(text).replace(QStringLiteral("{name}"), name), true,
                 v.counted);
        for (const QString& text :
             {QStringLiteral("Hey there."), QStringLiteral("Hey Nixon."),
              QStringLiteral("Exo skeleton."), QStringLiteral("Ixo."), name + QLatin1Char('.')})
            make(v.program, v.voice, text, false, false);
    }

    // One run of the files tool over every clip: which of them woke it, in order.
    QStringList report;
    const auto run = [&](const QString& threshold) {
        QStringList arguments = {QStringLiteral("--wake-test"), QStringLiteral("files"),
                                 QStringLiteral("--fast")};
        if (!threshold.isEmpty()) arguments << QStringLiteral("--threshold") << threshold;
        for (const Clip& clip : clips)
            arguments.append(clip.file);
        QProcess ixo;
        ixo.setProcessEnvironment(privateEnvironment(home.path()));
        ixo.start(QStringLiteral(IXO_BINARY), arguments);
        EXPECT_TRUE(ixo.waitForFinished(600000));
        EXPECT_EQ(ixo.exitCode(), 0);
        const QStringList lines =
            QString::fromUtf8(ixo.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        report.append(lines.value(0));
        QList<bool> woke;
        for (const Clip& clip : clips) {
            const qsizetype at =
                lines.indexOf(QStringLiteral("▶ ") + QFileInfo(clip.file).fileName());
            EXPECT_GE(at, 0) << lines.join('\n').toStdString();
            QString outcome;
            for (qsizetype i = at + 1; at >= 0 && i < lines.size() && outcome.isEmpty(); ++i)
                if (!lines[i].startsWith(QStringLiteral("    "))) outcome = lines[i];
            woke.append(outcome.startsWith(QStringLiteral("  ✓ phrase at ")));
            report.append(QStringLiteral("  ") + clip.label + QStringLiteral(": ") +
                          outcome.trimmed());
            // The audio handed on is saved beside the clip.
            if (woke.last()) {
                EXPECT_TRUE(QFileInfo::exists(QString(clip.file).replace(
                    QStringLiteral(".wav"), QStringLiteral(".handed.wav"))));
            }
        }
        report.append(lines.filter(QRegularExpression(QStringLiteral("^(median|CPU|detected)"))));
        EXPECT_EQ(
            lines.last(),
            QStringLiteral("detected in %1 of %2 files").arg(woke.count(true)).arg(clips.size()));
        return woke;
    };
    // Most of the phrases, at the configured threshold and at the looser one below.
    const auto recall = [&](const QList<bool>& woke) {
        int counted = 0, countedWoke = 0;
        for (qsizetype i = 0; i < clips.size() && i < woke.size(); ++i)
            if (clips[i].counted) {
                ++counted;
                countedWoke += woke[i] ? 1 : 0;
            }
        return countedWoke * 2 > counted;
    };
    // At the configured threshold every look-alike stays quiet. At 0.5 more of them may wake
    // the detector: reported, not judged.
    const QList<bool> configured = run(QString());
    ASSERT_EQ(configured.size(), clips.size());
    EXPECT_TRUE(recall(configured)) << report.join('\n').toStdString();
    for (qsizetype i = 0; i < clips.size(); ++i) {
        if (!clips[i].positive) {
            EXPECT_FALSE(configured[i]) << clips[i].label.toStdString();
        }
    }
    const QList<bool> loose = run(QStringLiteral("0.5"));
    EXPECT_TRUE(recall(loose)) << report.join('\n').toStdString();
    std::printf("%s\n", qPrintable(report.join('\n')));
}

namespace {

// On the private sound server of tests/support/with-pulseaudio: a silent source that stands in
// for the microphone, made the default input, with the launcher's own recorder moved back to
// the sink's monitor so that it does not count as another application recording.
class WakeWordToolsOnPrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("IXO_PULSEAUDIO_SANDBOX"))
            GTEST_SKIP() << "runs inside tests/support/with-pulseaudio";
        ASSERT_TRUE(home.isValid());
        // Once for the suite: every test of it runs on the one server.
        if (listed("sources").filter(QStringLiteral("\tixo_mic\t")).isEmpty()) {
            ASSERT_EQ(pactl({"load-module", "module-null-source", "source_name=ixo_mic"}), 0);
        }
        ASSERT_EQ(pactl({"set-default-source", "ixo_mic"}), 0);
        for (const QString& line : listed("source-outputs"))
            ASSERT_EQ(pactl({"move-source-output", line.section('\t', 0, 0).toUtf8().constData(),
                             "ixo_test.monitor"}),
                      0);
    }

    void TearDown() override {
        if (recorder.state() != QProcess::NotRunning) {
            recorder.kill();
            recorder.waitForFinished(5000);
        }
    }

    static int pactl(std::initializer_list<const char*> words) {
        QStringList arguments;
        for (const char* word : words)
            arguments.append(QString::fromUtf8(word));
        QProcess process;
        process.start(QStringLiteral("pactl"), arguments);
        if (!process.waitForFinished(10000)) return -1;
        return process.exitCode();
    }

    // The lines of "pactl list short <what>".
    static QStringList listed(const char* what) {
        QProcess list;
        list.start(QStringLiteral("pactl"),
                   {QStringLiteral("list"), QStringLiteral("short"), QString::fromUtf8(what)});
        if (!list.waitForFinished(10000)) return {};
        return QString::fromUtf8(list.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    }

    // Whether a stream records from the stand-in microphone, asked until one does or the
    // server has been asked a hundred times.
    static bool recording() {
        QString microphone;
        for (const QString& line : listed("sources"))
            if (line.section('\t', 1, 1) == QStringLiteral("ixo_mic"))
                microphone = line.section('\t', 0, 0);
        for (int round = 0; round < 100 && !microphone.isEmpty(); ++round)
            for (const QString& line : listed("source-outputs"))
                if (line.section('\t', 1, 1) == microphone) return true;
        return false;
    }

    QStringList ixo(const QStringList& arguments) {
        QProcess program;
        program.setProcessEnvironment(privateEnvironment(home.path()));
        program.start(QStringLiteral(IXO_BINARY),
                      QStringList{QStringLiteral("--wake-test")} + arguments);
        EXPECT_TRUE(program.waitForFinished(60000));
        EXPECT_EQ(program.exitCode(), 0);
        return QString::fromUtf8(program.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir home;
    QProcess recorder;
};

} // namespace

// "--now 1" stands for the phrase a second in, in silence; the rest is real: the detector
// hands over what it heard, keeps feeding until the pause, lets go, and the conversation's
// own audio engine starts on the microphone. The file holds all the session received.
TEST_F(WakeWordToolsOnPrivateBus, LiveSavesEverythingTheConversationWouldHaveReceived) {
    const QString saved = home.filePath(QStringLiteral("live.wav"));
    const QStringList lines = ixo({QStringLiteral("live"), QStringLiteral("6"), saved,
                                   QStringLiteral("--now"), QStringLiteral("1")});
    const QString all = lines.join('\n');
    EXPECT_EQ(lines.value(0), QStringLiteral("Listening for 6s…"));
    EXPECT_EQ(lines.filter(QStringLiteral("  phrase after ")).size(), 1) << all.toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("  listener let go ")).size(), 1) << all.toStdString();
    EXPECT_EQ(lines
                  .filter(QRegularExpression(QStringLiteral("^  session audio started after "
                                                            "[0-9.]+s$")))
                  .size(),
              1)
        << all.toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("  first session microphone chunk ")).size(), 1);
    // Durations come from the chunks' sizes: the session's microphone sends 20 ms chunks.
    const double microphone =
        numberAfter(lines.filter(QStringLiteral("session microphone produced")).value(0),
                    QStringLiteral("produced "))
            .value_or(-1);
    EXPECT_GT(microphone, 1.0) << all.toStdString();
    ASSERT_TRUE(lines.last().startsWith(QStringLiteral("✓ saved "))) << all.toStdString();
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral(" the session received → ") + saved));
    const double printed = numberAfter(lines.last(), QStringLiteral("saved ")).value_or(-1);
    const WavFile::Reading back = WavFile::read(saved);
    ASSERT_TRUE(back.error.isEmpty()) << back.error.toStdString();
    EXPECT_NEAR(double(back.samples.size()) / 24000, printed, 0.006);
    // The audio before the phrase, the hand-off and the conversation's own microphone.
    EXPECT_GT(printed, microphone + 1.0);

    // No phrase: nothing is written.
    const QString none = home.filePath(QStringLiteral("none.wav"));
    const QStringList quiet = ixo({QStringLiteral("live"), QStringLiteral("1.5"), none});
    EXPECT_EQ(quiet.value(0), QStringLiteral("Listening for 1s…"));
    EXPECT_EQ(quiet.last(), QStringLiteral("· no phrase heard"));
    EXPECT_FALSE(QFileInfo::exists(none));
}

TEST_F(WakeWordToolsOnPrivateBus, ListenTurnsTheSettingOnForItsRunAndCountsPauses) {
    const QStringList lines = ixo({QStringLiteral("listen"), QStringLiteral("3")});
    EXPECT_EQ(lines.value(0), QStringLiteral("  0.0s off"));
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^ *[0-9.]+s listening$"))).size(), 1)
        << lines.join('\n').toStdString();
    EXPECT_EQ(lines.last(), QStringLiteral("✓ kept listening for 3s"));
    // The user's own settings never saw the setting switched on.
    const QString settings = home.filePath(QStringLiteral("config/Ixo/Ixo.conf"));
    EXPECT_FALSE(QFileInfo::exists(settings) && textOf(settings).contains(QStringLiteral("wake")));

    // Another program recording from the microphone pauses it.
    recorder.start(QStringLiteral("parec"), {QStringLiteral("-d"), QStringLiteral("ixo_mic")});
    ASSERT_TRUE(recorder.waitForStarted(5000));
    ASSERT_TRUE(recording()) << "parec never showed up on the sound server";
    const QStringList paused = ixo({QStringLiteral("listen"), QStringLiteral("2")});
    EXPECT_EQ(paused
                  .filter(QRegularExpression(QStringLiteral("s paused\\(\"while .+ uses the "
                                                            "microphone\"\\)$")))
                  .size(),
              1)
        << paused.join('\n').toStdString();
    EXPECT_EQ(paused.last(), QStringLiteral("✗ paused 1 times in 2s"));
}

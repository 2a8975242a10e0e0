// The keyword spotter for real: PocketSphinx's US English model on clips that flite and
// espeak-ng speak at test time. The synthesisers are spelled so that they say the name the
// way the spotter's dictionary has it (IH K S OW): flite reads "ickso", espeak-ng "iksoh".
// What must hold is that no negative ever wakes it and that most of flite's phrases do;
// espeak-ng's voices are too unlike speech for a promise, and are only reported.
#include "platform/PocketSphinxRecognizer.h"

#include "support/SpeechClips.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <random>

using namespace ixo;

namespace {

struct Outcome {
    bool woke = false;
    double heardAt = 0; // seconds of audio fed when the result came
    std::optional<RecognizedSegment> segment;
};

// The clip through one request, in the microphone's 2048-frame buffers.
Outcome listen(SpeechRecognizer& recognizer, const test::SpeechClip& clip) {
    Outcome outcome;
    std::size_t fed = 0;
    auto request = recognizer.start({}, [&](const RecognitionResult& result) {
        if (result.transcriptions.isEmpty() || outcome.woke) return;
        outcome.woke = true;
        outcome.heardAt = double(fed) / 24000.0;
        EXPECT_TRUE(result.final);
        EXPECT_EQ(result.transcriptions.first().text, QStringLiteral("hey ixo"));
        if (!result.transcriptions.first().segments.isEmpty())
            outcome.segment = result.transcriptions.first().segments.first();
    });
    for (std::size_t at = 0; at < clip.samples.size() && !outcome.woke; at += 2048) {
        const int n = int(std::min<std::size_t>(2048, clip.samples.size() - at));
        fed = at + std::size_t(n);
        request->append(clip.samples.data() + at, n);
    }
    if (!outcome.woke) request->endAudio();
    return outcome;
}

// The first two are the phrase alone: their delay after the voice is the spotter's.
const char* const positives[] = {"Hey {name}.", "hey {name}", "Hey {name}, open my mail.",
                                 "Hey {name} what's the weather like"};

} // namespace

TEST(PocketSphinxRecognizerTest, NoRecogniserWithoutTheModelOrWithAWordItCannotSay) {
    PocketSphinxOptions missingModel;
    missingModel.model = QStringLiteral("/nonexistent/en-us");
    EXPECT_FALSE(makePocketSphinxRecognizer(missingModel));
    if (!QFileInfo::exists(PocketSphinxOptions().model + QStringLiteral("/mdef")))
        GTEST_SKIP() << "needs pocketsphinx-en-us (scripts/setup)";
    const auto recognizer = makePocketSphinxRecognizer();
    ASSERT_TRUE(recognizer);
    EXPECT_EQ(recognizer->language(), QStringLiteral("en-US"));
    // A key phrase word without a pronunciation would never fire.
    PocketSphinxOptions unknownWord;
    unknownWord.keyphrases.append({QStringLiteral("hey nobody"), 1e-10});
    EXPECT_FALSE(makePocketSphinxRecognizer(unknownWord));
    for (const double threshold : {0.0, -1.0, std::nan("")}) {
        PocketSphinxOptions bad;
        bad.keyphrases.last().threshold = threshold;
        EXPECT_FALSE(makePocketSphinxRecognizer(bad)) << threshold;
    }
    // Audio with nothing in it gives nothing, and a request may end or go at any point.
    bool delivered = false;
    auto request = recognizer->start({}, [&](const RecognitionResult&) { delivered = true; });
    const std::vector<float> silence(24000, 0.0f);
    request->append(silence.data(), int(silence.size()));
    request->append(nullptr, 100);
    request->endAudio();
    request->append(silence.data(), int(silence.size()));
    request->cancel();
    auto second = recognizer->start({}, [&](const RecognitionResult&) { delivered = true; });
    second->append(silence.data(), 1000);
    auto third = recognizer->start({}, [&](const RecognitionResult&) { delivered = true; });
    third->append(silence.data(), 1000);
    second.reset();
    third.reset();
    EXPECT_FALSE(delivered);
}

TEST(PocketSphinxRecognizerTest, WakesOnTheSpokenPhraseAndNotOnLookAlikes) {
    if (!QFileInfo::exists(PocketSphinxOptions().model + QStringLiteral("/mdef")))
        GTEST_SKIP() << "needs pocketsphinx-en-us (scripts/setup)";
    if (!test::SpeechClips::available()) GTEST_SKIP() << "needs flite and espeak-ng";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    test::SpeechClips synthesiser(folder.path());

    struct Voice {
        const char* program;
        const char* voice;
        const char* name; // how this synthesiser is made to say the name
        bool counted;     // recall is promised for it
    };
    const Voice voices[] = {
        {"flite", "awb", "ickso", true},        {"flite", "slt", "ickso", true},
        {"flite", "rms", "ickso", true},        {"flite", "kal", "ickso", false},
        {"espeak-ng", "en-us", "iksoh", false}, {"espeak-ng", "en-us+f3", "iksoh", false},
        {"espeak-ng", "en-gb", "iksoh", false}, {"espeak-ng", "en-us+m3", "iksoh", false},
    };

    const auto recognizer = makePocketSphinxRecognizer();
    ASSERT_TRUE(recognizer);
    int counted = 0, countedWoke = 0, allPositives = 0, allWoke = 0;
    std::vector<double> delays;
    double audioSeconds = 0;
    double cpuSeconds = 0;
    QStringList report;
    for (const Voice& v : voices) {
        const QString program = QString::fromLatin1(v.program);
        const QString voice = QString::fromLatin1(v.voice);
        const QString name = QString::fromLatin1(v.name);
        const QStringList negatives = {QStringLiteral("Hey there."), QStringLiteral("Hey Nixon."),
                                       QStringLiteral("Exo skeleton."), name + QLatin1Char('.'),
                                       QStringLiteral("Ixo.")};
        // Close enough that waking on them is a matter of threshold: reported, not judged.
        // (flite's slt voice wakes it with "An exo skeleton" at thresholds up to 1e3.)
        const QStringList nearMisses = {QStringLiteral("An exo skeleton.")};
        for (std::size_t p = 0; p < std::size(positives); ++p) {
            const char* text = positives[p];
            const QString spoken =
                QString::fromLatin1(text).replace(QStringLiteral("{name}"), name);
            const auto clip = synthesiser.speak(program, voice, spoken);
            ASSERT_TRUE(clip) << program.toStdString() << " " << voice.toStdString();
            const std::clock_t before = std::clock();
            const Outcome outcome = listen(*recognizer, *clip);
            cpuSeconds += double(std::clock() - before) / CLOCKS_PER_SEC;
            audioSeconds += outcome.woke ? outcome.heardAt : double(clip->samples.size()) / 24000;
            ++allPositives;
            allWoke += outcome.woke;
            if (v.counted) {
                ++counted;
                countedWoke += outcome.woke;
            }
            QString line = QStringLiteral("%1 “%2”: %3")
                               .arg(clip->voice, spoken, outcome.woke ? "woke" : "missed");
            if (outcome.woke) {
                if (p < 2) {
                    delays.push_back(outcome.heardAt - clip->speechEnd);
                    line += QStringLiteral(" %1 s after the voice").arg(delays.back(), 0, 'f', 2);
                }
                // Where the spotter puts the phrase: near where the voice began (the phrase
                // is the clip's start), and never after it was heard.
                if (outcome.segment) {
                    const RecognizedSegment& s = *outcome.segment;
                    line += QStringLiteral(", phrase at %1+%2 (voice from %3)")
                                .arg(s.timestamp, 0, 'f', 2)
                                .arg(s.duration, 0, 'f', 2)
                                .arg(clip->speechStart, 0, 'f', 2);
                    EXPECT_NEAR(s.timestamp, clip->speechStart, 0.3) << line.toStdString();
                    EXPECT_GT(s.duration, 0.2);
                    EXPECT_LE(s.timestamp + s.duration, outcome.heardAt);
                }
            }
            report.append(line);
        }
        for (const QString& text : negatives) {
            const auto clip = synthesiser.speak(program, voice, text);
            ASSERT_TRUE(clip);
            const std::clock_t before = std::clock();
            const Outcome outcome = listen(*recognizer, *clip);
            cpuSeconds += double(std::clock() - before) / CLOCKS_PER_SEC;
            audioSeconds += double(clip->samples.size()) / 24000;
            report.append(QStringLiteral("%1 “%2”: %3")
                              .arg(clip->voice, text, outcome.woke ? "WOKE" : "quiet"));
            EXPECT_FALSE(outcome.woke) << clip->voice.toStdString() << " " << text.toStdString();
        }
        for (const QString& text : nearMisses) {
            const auto clip = synthesiser.speak(program, voice, text);
            ASSERT_TRUE(clip);
            const std::clock_t before = std::clock();
            const Outcome outcome = listen(*recognizer, *clip);
            cpuSeconds += double(std::clock() - before) / CLOCKS_PER_SEC;
            audioSeconds += double(clip->samples.size()) / 24000;
            report.append(QStringLiteral("%1 “%2” (near miss): %3")
                              .arg(clip->voice, text, outcome.woke ? "woke" : "quiet"));
        }
    }
    std::sort(delays.begin(), delays.end());
    const double median = delays.empty() ? 0 : delays[delays.size() / 2];
    report.append(QStringLiteral("flite awb/slt/rms: %1 of %2 phrases; all voices: %3 of %4; "
                                 "median delay %5 s; CPU %6 s for %7 s of audio (factor %8)")
                      .arg(countedWoke)
                      .arg(counted)
                      .arg(allWoke)
                      .arg(allPositives)
                      .arg(median, 0, 'f', 2)
                      .arg(cpuSeconds, 0, 'f', 2)
                      .arg(audioSeconds, 0, 'f', 1)
                      .arg(cpuSeconds / audioSeconds, 0, 'f', 3));
    std::printf("%s\n", qPrintable(report.join(QLatin1Char('\n'))));
    ::testing::Test::RecordProperty(
        "recall", QStringLiteral("%1/%2").arg(countedWoke).arg(counted).toStdString());
    ::testing::Test::RecordProperty(
        "real_time_factor", QString::number(cpuSeconds / audioSeconds, 'f', 3).toStdString());
    // Most of flite's phrases wake it.
    EXPECT_GT(countedWoke * 2, counted) << report.join(QLatin1Char('\n')).toStdString();
}

// The second look: every candidate the spotter proposes is weighed, one turned down leaves the
// spotter listening to the rest of the request, and only one taken is reported.
TEST(PocketSphinxRecognizerTest, TheVerifierWeighsEveryCandidateAndOnlyATakenOneWakes) {
    if (!QFileInfo::exists(PocketSphinxOptions().model + QStringLiteral("/mdef")))
        GTEST_SKIP() << "needs pocketsphinx-en-us (scripts/setup)";
    if (!test::SpeechClips::available()) GTEST_SKIP() << "needs flite and espeak-ng";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    test::SpeechClips synthesiser(folder.path());
    // Twice, with a pause: two candidates when the first is turned down.
    const auto twice =
        synthesiser.speak(QStringLiteral("flite"), QStringLiteral("awb"),
                          QStringLiteral("Hey ickso. And once more, a little later. Hey ickso."));
    ASSERT_TRUE(twice);

    struct Case {
        const char* name;
        double threshold;
        bool wakes;
        int leastCandidates;
    };
    const Case cases[] = {
        {"turns everything down", std::numeric_limits<double>::max(), false, 2},
        {"takes everything", -std::numeric_limits<double>::max(), true, 1},
    };
    for (const Case& c : cases) {
        PocketSphinxOptions options;
        options.setThreshold(1e-20);
        options.verification.emplace();
        options.verification->threshold = c.threshold;
        std::vector<double> ratios;
        options.verification->observe = [&](double ratio) { ratios.push_back(ratio); };
        const auto recognizer = makePocketSphinxRecognizer(options);
        ASSERT_TRUE(recognizer) << c.name;
        const Outcome outcome = listen(*recognizer, *twice);
        EXPECT_EQ(outcome.woke, c.wakes) << c.name;
        EXPECT_GE(int(ratios.size()), c.leastCandidates) << c.name;
        // Each candidate once: a spotter not started afresh would propose the same one again
        // on every frame that follows.
        EXPECT_LT(ratios.size(), 20u) << c.name;
        std::printf("%s: %zu candidates\n", c.name, ratios.size());
        if (c.wakes) {
            // Taken on the first candidate: the first phrase, not the second.
            EXPECT_EQ(ratios.size(), 1u) << c.name;
            EXPECT_LT(outcome.heardAt, twice->speechEnd - 1.0) << c.name;
        }
    }

    // A verifier that can't be built leaves no recogniser rather than an unchecked one.
    PocketSphinxOptions unknownWord;
    unknownWord.verification.emplace();
    unknownWord.verification->phrase = QStringLiteral("hey nobody");
    EXPECT_FALSE(makePocketSphinxRecognizer(unknownWord));
    PocketSphinxOptions badThreshold;
    badThreshold.verification.emplace();
    badThreshold.verification->threshold = std::nan("");
    EXPECT_FALSE(makePocketSphinxRecognizer(badThreshold));
}

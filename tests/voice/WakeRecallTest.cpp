// A slice of the wake phrase's benchmark (bench/WakeBench.cpp) that runs with every build:
// espeak-ng and three flite voices say "Hey Ixo" alone, before a request and after a
// filler, clean and under pink noise at 20 dB, through the real wake engine and the wake
// network with the shipped options; and the near misses ("hey Nixon", "hicks oh", the name
// alone in a sentence) must wake nothing. The floors are what the slice reaches,
// so a change that loses voices fails here before it reaches anybody.
#include "support/WakeClipSet.h"
#include "voice/WakeNetRecognizer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace ixo;
using test::WakeClip;

TEST(WakeRecallTest, TheShippedNetworkWakesForTheSliceAndOnNoNearMiss) {
    ASSERT_TRUE(makeWakeNetRecognizer());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    test::WakeClipSetOptions options;
    options.full = false;
    options.noise = {20.0};
    options.folder = folder.path();
    const auto set = test::makeWakeClipSet(options);
    if (!set) GTEST_SKIP() << "needs espeak-ng and flite";

    std::vector<const WakeClip*> clips;
    for (const WakeClip& clip : *set)
        clips.push_back(&clip);
    const std::vector<test::WakeOutcome> outcomes = test::runWakeEngine(
        clips, [] { return makeWakeNetRecognizer(); }, 4);
    ASSERT_EQ(outcomes.size(), clips.size());

    int clean = 0, cleanWoke = 0, noisy = 0, noisyWoke = 0;
    QStringList report;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        const WakeClip& clip = *clips[i];
        const test::WakeOutcome& outcome = outcomes[i];
        report.append((outcome.woke ? QStringLiteral("woke   ") : QStringLiteral("quiet  ")) +
                      clip.label());
        switch (clip.kind) {
        case WakeClip::Kind::Phrase:
            if (std::isfinite(clip.snr)) {
                ++noisy;
                noisyWoke += outcome.woke;
            } else {
                ++clean;
                cleanWoke += outcome.woke;
                // The speech gate opens for every voice, loud or soft.
                EXPECT_TRUE(outcome.gateOpened) << clip.label().toStdString();
                // Found soon after it was said: the phrase alone ends the clip's voice.
                if (outcome.woke && clip.phraseAlone) {
                    EXPECT_LT(outcome.heardAt - clip.speechEnd, 0.3) << clip.label().toStdString();
                }
            }
            break;
        case WakeClip::Kind::NearMiss:
        case WakeClip::Kind::Other:
            EXPECT_FALSE(outcome.woke) << clip.label().toStdString();
            break;
        }
    }
    ASSERT_EQ(clean, 12);
    ASSERT_EQ(noisy, 12);
    // The shipped network wakes for every one of them, clean and at 20 dB: any phrase lost
    // here is a step back (see docs/DEVELOPING.md for the benchmark's figures).
    EXPECT_GE(cleanWoke, 12) << report.join('\n').toStdString();
    EXPECT_GE(noisyWoke, 12) << report.join('\n').toStdString();
    std::printf("%s\nclean %d of %d, 20 dB %d of %d\n", qPrintable(report.join('\n')), cleanWoke,
                clean, noisyWoke, noisy);
}

// Festival's voices, a synthesiser nothing in training or tuning used: a few phrases in every
// condition of the benchmark's held-out set (slower, faster, pitched, a room, a telephone,
// babble and steady noise), the other greetings and a few near misses, with floors at what
// the shipped network reaches and a ceiling at the near misses it wakes on now (one).
TEST(WakeRecallTest, HeldOutVoicesKeepWhatTheyReachInEveryCondition) {
    ASSERT_TRUE(makeWakeNetRecognizer());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    test::HeldOutOptions options;
    options.slice = true;
    options.folder = folder.path();
    const auto set = test::makeHeldOutSet(options);
    if (!set) GTEST_SKIP() << "needs Festival and its voices (scripts/setup)";

    std::vector<const WakeClip*> clips;
    for (const WakeClip& clip : *set)
        clips.push_back(&clip);
    const std::vector<test::WakeOutcome> outcomes = test::runWakeEngine(
        clips, [] { return makeWakeNetRecognizer(); }, 4);
    ASSERT_EQ(outcomes.size(), clips.size());

    std::map<QString, std::pair<int, int>> recall; // condition: (phrases, woke)
    QStringList report;
    int nearMisses = 0, nearWakes = 0;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        const WakeClip& clip = *clips[i];
        const bool woke = outcomes[i].woke;
        report.append((woke ? QStringLiteral("woke   ") : QStringLiteral("quiet  ")) +
                      clip.condition + QStringLiteral(" | ") + clip.label());
        if (clip.kind == WakeClip::Kind::Phrase) {
            ++recall[clip.condition].first;
            recall[clip.condition].second += woke;
        } else {
            ++nearMisses;
            nearWakes += woke;
        }
    }
    EXPECT_EQ(nearMisses, 18);
    // The shipped network wakes on one of them ("Hey, excellent work" in kal_diphone's voice;
    // docs/DEVELOPING.md has the whole set's figures): any more is a step back.
    EXPECT_LE(nearWakes, 1) << report.join('\n').toStdString();
    // The phrases each condition must keep waking for, of six: what the shipped network
    // reaches; "hello" is no greeting of the phrase.
    const std::map<QString, int> floors{
        {QStringLiteral("clean"), 6},        {QStringLiteral("slower"), 6},
        {QStringLiteral("faster"), 6},       {QStringLiteral("pitch down"), 6},
        {QStringLiteral("pitch up"), 6},     {QStringLiteral("room"), 5},
        {QStringLiteral("telephone"), 6},    {QStringLiteral("babble 10 dB"), 4},
        {QStringLiteral("steady 10 dB"), 3}, {QStringLiteral("pink 20 dB"), 5},
        {QStringLiteral("okay"), 5},         {QStringLiteral("hi"), 4},
    };
    for (const auto& [condition, least] : floors) {
        const auto [phrases, woke] = recall[condition];
        EXPECT_EQ(phrases, 6) << condition.toStdString();
        EXPECT_GE(woke, least) << condition.toStdString() << "\n"
                               << report.join('\n').toStdString();
    }
    std::printf("%s\n", qPrintable(report.join('\n')));
}

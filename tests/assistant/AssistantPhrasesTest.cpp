// The phrase tests that catch stop, hold and carry-on requests in the live transcript.
#include "assistant/Assistant.h"

#include "support/Printers.h"

#include <gtest/gtest.h>

using namespace ixo;

namespace {

struct TextCase {
    const char* input;
    const char* expected;
};

struct CountCase {
    const char* input;
    int expected;
};

struct FlagCase {
    const char* input;
    bool expected;
};

QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

} // namespace

TEST(AssistantPhrases, PlainPhraseDropsFillersPunctuationAndDigits) {
    const TextCase cases[] = {
        {"Okay, stop it, thanks!", "stop it"},
        {"Hey Ixo, never mind.", "never mind"},
        {"No, stop", "stop"},
        {"thank you", ""},
        {"", ""},
        {"  ...!?  ", ""},
        // The typographic apostrophe becomes the plain one and keeps the word whole.
        {"Don\u2019t stop", "don't stop"},
        {"That's ENOUGH", "that's enough"},
        {"stop 2", "stop"},
        {"stop2go", "stop go"},
        // Only the ends are trimmed: fillers inside stay.
        {"ok ok please stop now please thanks", "stop"},
        {"stop okay thanks now", "stop okay"},
        {"please please", ""},
        // "you" is a filler only at the end.
        {"you can stop", "you can stop"},
        {"line\nbreaks\tand   spaces", "line breaks and spaces"},
        // Letters of any script are words; a combining accent stays with its letter.
        {"\u00C9COUTE, arr\u00EAte", "\u00E9coute arr\u00EAte"},
        {"cafe\u0301 stop", "cafe\u0301 stop"},
        {"\u0441\u0442\u043E\u043F!", "\u0441\u0442\u043E\u043F"},
        {"\U0001F6D1 stop \U0001F6D1", "stop"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Assistant::plainPhrase(text(c.input)), text(c.expected)) << c.input;
}

TEST(AssistantPhrases, RealWordsCountsWhatIsNotFiller) {
    const CountCase cases[] = {
        {"um, can you open the mail app", 3},
        {"Stop. Wait!", 0},
        {"", 0},
        {"Okay STOP please", 0},
        // Numbers are words here, unlike in the plain phrase.
        {"open tab 3", 3},
        // Apostrophes of both kinds stay inside a word, so neither form is the filler "it".
        {"it's it\u2019s", 2},
        {"hold on, never mind", 0},
        {"ixo, hello", 0},
        // Only whole words are fillers.
        {"stopping theatre", 2},
        // A word written with combining signs is still one word.
        {"\u0928\u092E\u0938\u094D\u0924\u0947", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Assistant::realWords(text(c.input)), c.expected) << c.input;
}

TEST(AssistantPhrases, AStopRequestIsAWholeStopPhrase) {
    const FlagCase cases[] = {
        {"Stop scrolling, please", true},
        {"Okay, that's enough", true},
        {"OK, that\u2019s enough, thanks", true},
        {"Hey Ixo, never mind.", true},
        {"no, cancel that", true},
        {"forget it", true},
        {"stop the music", false},
        {"stop and open Firefox", false},
        {"No, go back", false},
        {"don't stop", false},
        {"", false},
        {"thanks", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Assistant::isStopRequest(text(c.input)), c.expected) << c.input;
}

TEST(AssistantPhrases, SoundsLikeStopFindsAStopWordInAShortPhrase) {
    const FlagCase cases[] = {
        {"I said enough already", true},
        {"quite good", true}, // holds "quit": the test is on characters
        {"cut it", true},
        {"And get out of this", true},
        {"cancel that and open Mail", true},
        {"I think we should stop here", true},
        {"okay I think we should stop here", true},   // six words once the filler is off
        {"I think we should stop right here", false}, // seven
        {"stop opening new tabs and just use this one", false},
        {"No, don't. You gotta screenshot them from the Google Chrome. You can't open them", false},
        {"No, go back", false},
        {"", false},
        {"okay thanks", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Assistant::soundsLikeStop(text(c.input)), c.expected) << c.input;
}

TEST(AssistantPhrases, AHoldRequestIsAShortPhraseThatAsksToWait) {
    const FlagCase cases[] = {
        {"hang on a moment", true},
        {"wait", true},
        {"hold on", true},
        {"Hold on, let me finish", true},
        {"give me a sec", true},
        {"Not yet!", true},
        {"wait go on", true},
        {"wait wait wait wait wait wait", true},
        {"wait wait wait wait wait wait wait", false},
        {"carry on", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Assistant::isHoldRequest(text(c.input)), c.expected) << c.input;
}

TEST(AssistantPhrases, ACarryOnRequestHandsTheControlsBackUnlessNegated) {
    const FlagCase cases[] = {
        {"done", true},
        {"Go.", true},
        {"okay, your turn", true},
        {"go on then", true},
        {"keep going please", true},
        {"Uh, carry on. Carry on", true},
        {"Um, yeah, carry on", true},
        {"OK, carry on, thanks", true},
        {"Ixo, you can keep going", true},
        {"all yours", true},
        {"I\u2019m done", true},
        {"not done", false},
        {"don't stop", false},
        {"wait go on", false},
        {"don't carry on yet", false},
        {"stop", false},
        {"carry on carry on carry on carry on", false},
        {"carry on to the next page and stop", false},
        {"what time is it", false},
        {"", false},
        {"thank you", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Assistant::isCarryOnRequest(text(c.input)), c.expected) << c.input;
}

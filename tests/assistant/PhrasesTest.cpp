// The phrase tests that catch stop, hold and carry-on requests in the live transcript.
#include "assistant/Phrases.h"

#include "support/Printers.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>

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

TEST(Phrases, PlainPhraseDropsFillersPunctuationAndDigits) {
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
        EXPECT_EQ(Phrases::plainPhrase(text(c.input)), text(c.expected)) << c.input;
}

TEST(Phrases, RealWordsCountsWhatIsNotFiller) {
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
        EXPECT_EQ(Phrases::realWords(text(c.input)), c.expected) << c.input;
}

TEST(Phrases, AStopRequestIsAWholeStopPhrase) {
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
        EXPECT_EQ(Phrases::isStopRequest(text(c.input)), c.expected) << c.input;
}

TEST(Phrases, SoundsLikeStopFindsAStopWordInAShortPhrase) {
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
        EXPECT_EQ(Phrases::soundsLikeStop(text(c.input)), c.expected) << c.input;
}

TEST(Phrases, AHoldRequestIsAShortPhraseThatAsksToWait) {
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
        EXPECT_EQ(Phrases::isHoldRequest(text(c.input)), c.expected) << c.input;
}

TEST(Phrases, ACarryOnRequestHandsTheControlsBackUnlessNegated) {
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
        EXPECT_EQ(Phrases::isCarryOnRequest(text(c.input)), c.expected) << c.input;
}

// ---- Log summaries ------------------------------------------------------------------------------

TEST(Phrases, BriefShortensTextsListsAndTheWhole) {
    const QString long130(130, QLatin1Char('a'));
    const QJsonObject event{{"type", "x"},
                            {"text", long130},
                            {"list", QJsonArray{1, 2, 3, 4, 5, 6, 7}},
                            {"url", "a/b"}};
    const QString text = Phrases::brief(event, 300);
    EXPECT_EQ(text, QStringLiteral(R"({"list":[1,2,3,4,5],"text":")") +
                        QString(120, QLatin1Char('a')) +
                        QStringLiteral("\u2026\",\"type\":\"x\",\"url\":\"a/b\"}"));
    const QString cut = Phrases::brief(event, 20);
    EXPECT_EQ(cut, text.left(20) + QStringLiteral("\u2026"));
}

TEST(Phrases, DescribeFrontNamesTheAppAndTitleOfTheFrontWindow) {
    EXPECT_EQ(Phrases::describeFront(QStringLiteral("Firefox"), QStringLiteral("Inbox")),
              QStringLiteral("Firefox, \u201CInbox\u201D"));
    EXPECT_EQ(Phrases::describeFront(QStringLiteral("Firefox"), QString()),
              QStringLiteral("Firefox"));
    EXPECT_EQ(Phrases::describeFront(QString(), QStringLiteral("Inbox")), std::nullopt);
    const QString longTitle(130, QLatin1Char('x'));
    EXPECT_EQ(Phrases::describeFront(QStringLiteral("Files"), longTitle),
              QStringLiteral("Files, \u201C") + QString(100, QLatin1Char('x')) +
                  QStringLiteral("\u2026\u201D"));
}

TEST(Phrases, LogTextsAreCutAtCharactersAndHugeOnesQuickly) {
    const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA");
    // 119 letters and then flags: the 120th character is a whole flag.
    const QString text = QString(119, QLatin1Char('a')) + flag + flag;
    const QString cut = Phrases::brief(QJsonObject{{"text", text}}, 1000);
    EXPECT_TRUE(cut.contains(QString(119, QLatin1Char('a')) + flag + QStringLiteral("\u2026")))
        << cut.toStdString();
    EXPECT_EQ(Phrases::clipped(QStringLiteral("e\u0301e\u0301e\u0301"), 2),
              QStringLiteral("e\u0301e\u0301\u2026"));
    EXPECT_EQ(Phrases::clipped(QStringLiteral("short"), 10), QStringLiteral("short"));

    // Only the start of a long text is looked at.
    const QString huge(20 * 1000 * 1000, QLatin1Char('x'));
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(Phrases::clip(huge, 8000).size(), 8000);
    EXPECT_LT(timer.elapsed(), 1000);
}

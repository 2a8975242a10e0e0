// Finding the wake phrase in what a recogniser wrote.
#include "voice/WakePhrase.h"

#include <gtest/gtest.h>

using namespace ixo;

TEST(WakePhraseTest, FindsTheGreetingThatOpensThePhrase) {
    const struct {
        const char* name;
        QStringList words;
        std::optional<int> index;
    } cases[] = {
        {"case and punctuation are ignored", {"Hey", "Ixo!"}, 0},
        {"a split name after other words", {"so", "hey", "ix", "o", "open", "mail"}, 1},
        {"a first half that is a name on its own", {"hi", "icks"}, 0},
        {"a first half that is a name, then a second half", {"hey", "ecks", "oh", "what"}, 0},
        {"another spelling of the name", {"Hay,", "Ickso."}, 0},
        {"the first of two phrases", {"hey", "exo", "hey", "ixo"}, 0},
        {"okay opens it", {"Okay", "Ixo", "what's", "next"}, 0},
        {"ok opens it", {"OK", "Ixo"}, 0},
        {"so does O.K.", {"O.K.", "Ixo"}, 0},
        {"okay and a split name", {"um", "okay,", "ix", "oh"}, 1},
        {"another assistant's phrase", {"Hey", "Siri"}, {}},
        {"okay without the name", {"Okay,", "see", "you"}, {}},
        {"hello is no greeting of the phrase", {"Hello", "Ixo"}, {}},
        {"a greeting then the phrase", {"hey", "hey", "ixo"}, 1},
        {"the single word hey", {"hey"}, {}},
        {"wrong order", {"ixo", "hey"}, {}},
        {"not adjacent", {"hey", "there", "ixo"}, {}},
        {"second half missing", {"hey", "ix"}, {}},
        {"a second half that is not one", {"hey", "ix", "nay"}, {}},
        {"a second half without a first half", {"hey", "o"}, {}},
        {"punctuation alone is no word", {"hey", "...", "ixo"}, {}},
        {"the name alone", {"ixo"}, {}},
        {"nothing", {}, {}},
        {"a name-like word", {"hey", "nixon"}, {}},
        {"the name glued to the greeting", {"heyixo"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WakePhrase::findInWords(c.words), c.index);
        EXPECT_EQ(WakePhrase::findInText(c.words.join(QStringLiteral(" \t "))), c.index);
    }
    EXPECT_EQ(WakePhrase::findInText(QStringLiteral("  okay\n hey  Ixo\t")), 1);
}

TEST(WakePhraseTest, TellsTheNameFromOtherWords) {
    for (const char* word : {"ixo", "Ixo", "EXO!", "i-x-o", "ickso,", "ecks"})
        EXPECT_TRUE(WakePhrase::isName(QString::fromUtf8(word))) << word;
    for (const char* word : {"ix", "o", "hey", "nixon", "exoskeleton", "", "..."})
        EXPECT_FALSE(WakePhrase::isName(QString::fromUtf8(word))) << word;
}

TEST(WakePhraseTest, EveryTableEntryCanMatch) {
    // An entry with a capital or a mark would never equal a normalised word.
    for (const auto* table : {&WakePhrase::greetings(), &WakePhrase::names(),
                              &WakePhrase::firstHalves(), &WakePhrase::secondHalves()})
        for (const QString& word : *table) {
            EXPECT_FALSE(word.isEmpty());
            EXPECT_EQ(WakePhrase::normalised(word), word);
        }
    for (const QString& half : WakePhrase::secondHalves())
        EXPECT_LE(half.size(), 2) << half.toStdString();
    // Each hint the recogniser is given is the name or a phrase the matcher finds.
    for (const QString& hint : WakePhrase::hints())
        EXPECT_TRUE(WakePhrase::isName(hint) || WakePhrase::findInText(hint) == 0)
            << hint.toStdString();
}

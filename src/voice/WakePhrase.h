#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace ixo {

// The wake phrase's words as a recogniser may write them, and the matcher that finds the
// phrase in what it heard. "Hey Ixo" comes back in many spellings: the name as one word
// ("ixo", "exo", "ickso" ...) or split in two ("ix o", "icks oh"), after one of a few
// greetings. Every table entry is lower case and letters only, except the hints.
namespace WakePhrase {

// Words that may open the phrase: "hey", "hi", "okay", "ok" ("O.K." normalised) and two
// other renderings of a greeting.
const QSet<QString>& greetings();
// The name and ten other ways a recogniser writes it.
const QSet<QString>& names();
// What a recogniser writes for the first part of the name when it splits it in two; two of
// them ("icks", "ecks") are names on their own as well.
const QSet<QString>& firstHalves();
// The rest of a split name: one or two letters after a first half.
const QSet<QString>& secondHalves();
// Context for the recogniser: the capitalised name and three greetings with it.
const QStringList& hints();

// A word lower-cased with everything but its letters dropped ("Ixo!" gives "ixo").
QString normalised(const QString& word);

// The index of the phrase's first word (the greeting) in `words`, or nothing. Case and
// punctuation are ignored; a word of punctuation alone matches nothing.
std::optional<int> findInWords(const QStringList& words);
// The same for a text split at white space.
std::optional<int> findInText(const QString& text);
// Whether a word, normalised, is one of the name's forms.
bool isName(const QString& word);

} // namespace WakePhrase
} // namespace ixo

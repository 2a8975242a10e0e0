#pragma once

#include <QString>

namespace ixo::Text {

// Lengths and cuts count grapheme clusters (what a reader sees as one character), so a cut
// never splits a surrogate pair, an emoji ZWJ sequence, a flag, a skin-tone modifier, a Hangul
// syllable written as jamo, or a letter from its combining marks.

qsizetype graphemeCount(const QString& text);

// The first `maxGraphemes` clusters of `text` (empty for 0 or less, the whole text when it is
// shorter). Reads about as much of `text` as it keeps, however long the text is.
QString prefix(const QString& text, qsizetype maxGraphemes);

// The longest start of `text` that ends between two clusters and holds at most
// `maxGraphemes` of them and at most `maxUnits` UTF-16 units. Only a single cluster longer
// than `maxUnits` (a letter under thousands of combining marks) is cut inside, and then
// between code points. Reads at most `maxUnits` units of `text`: the bound for texts from
// outside, where one cluster can be as long as the sender likes.
QString clip(const QString& text, qsizetype maxGraphemes, qsizetype maxUnits);

// `text` unchanged when it has at most `maxGraphemes` clusters; otherwise its first
// `maxGraphemes` clusters followed by `suffix`. The suffix is not counted in the limit.
QString truncated(const QString& text, qsizetype maxGraphemes,
                  const QString& suffix = QStringLiteral("\u2026"));

// True for the Unicode White_Space characters: tab, line feed, vertical tab, form feed,
// carriage return, space, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000. The zero-width characters (U+200B, U+FEFF) are format characters, not
// white space, and stay.
bool isWhitespace(char32_t c);

// `text` without leading and trailing white space and line breaks as isWhitespace() defines
// them; spaces inside are kept.
QString trimmed(const QString& text);

// A key for comparing without regard to case: NFC-normalised (so "é" typed as e + U+0301
// matches the precomposed letter) and case-folded. Folding is Unicode's simple (one-to-one)
// folding, the one QString offers: "ÉCOLE" matches "école", but "STRASSE" does not match
// "Straße", which would take full folding.
QString folded(const QString& text);

bool equalsIgnoringCase(const QString& a, const QString& b);

// Whether `needle` occurs in `haystack`, compared as folded() text. An empty needle is found
// nowhere, so a blank query never matches every item of a list.
bool containsIgnoringCase(const QString& haystack, const QString& needle);

// A number in the shortest decimal form that reads back as the same double, always with a
// point: 2 gives "2.0", 0.35 "0.35".
QString shortestDecimal(double value);

// `text` between curly double quotes (“text”), as names, phrases and typed text are shown.
QString quoted(const QString& text);

} // namespace ixo::Text

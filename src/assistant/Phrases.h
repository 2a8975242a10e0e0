#pragma once

#include "base/Text.h"

#include <QDateTime>
#include <QJsonValue>
#include <QSet>
#include <QString>

#include <optional>

namespace ixo {

class Delegation;

// What the user's words ask for, read straight from the live transcript (stop, hold on, carry
// on), and the small texts the conversation writes for the log and the voice model. Pure
// functions, main thread or not.
namespace Phrases {

// ---- Stop, hold and carry-on requests ----
// The phrase tests look at the user's words in plain form: lower case, curly apostrophes
// made straight, split into words at anything that is not a letter or an apostrophe
// (digits and punctuation vanish), leading fillers ("okay", "hey ixo") and trailing ones
// ("thanks", "please") dropped, words joined by single spaces. May be empty.
QString plainPhrase(const QString& text);
// How many words of `text` are not in fillerWords(); numbers count as words.
int realWords(const QString& text);
// Words that carry no request by themselves ("um", "okay", "please", "stop", "ixo"), lower case.
const QSet<QString>& fillerWords();
// The whole plain phrase asks to stop ("stop it", "that's enough", "never mind").
bool isStopRequest(const QString& text);
// A plain phrase of one to six words with a stop word anywhere in it, even inside a word
// ("quite" holds "quit"): only trusted when the live session also heard a stop.
bool soundsLikeStop(const QString& text);
// A plain phrase of one to six words asking a paused task to wait ("hold on", "not yet").
bool isHoldRequest(const QString& text);
// A plain phrase of one to six words that hands the controls back ("carry on", "your
// turn", "done"), with no negating word ("don't", "not", "wait", "stop", "yet").
bool isCarryOnRequest(const QString& text);

// ---- Texts for the log and the voice model ----
// "%.2fs" from `since` to now.
QString seconds(const QDateTime& since);
// How the log names a task: the last six characters of its id.
inline QString shortId(const QString& id) {
    return id.right(6);
}
// A voice connection that ended with `reason`, the transport's own words (which belong in the
// log only); `connected` says whether the session had started.
struct Dropped {
    // What the user reads.
    QString shown;
    // What went wrong, in a fixed sentence of ours: the problem report's title.
    QString cause;
};
Dropped dropped(const QString& reason, bool connected);
// At most `maxCharacters` user-perceived characters of a text from outside, with room for
// four UTF-16 units each (every flag and most emoji sequences); see Text::clip.
inline QString clip(const QString& text, qsizetype maxCharacters) {
    return Text::clip(text, maxCharacters, maxCharacters * 4);
}
// clip() followed by "\u2026" when something was cut.
QString clipped(const QString& text, qsizetype maxCharacters);
// A compact JSON text of an event for the log: texts cut to 120 characters, lists to
// five elements, the whole to `limit` characters.
QString brief(const QJsonValue& value, int limit);
// “words” in curly quotes.
using Text::quoted;
// The application in front and its window's title as progress notes name them ("Files,
// “Documents”"); none without an application.
std::optional<QString> describeFront(const QString& application, const QString& title);
// Adds a non-empty phrase to the task's steps, keeping the last six.
void noteProgress(Delegation& delegation, const QString& text);

} // namespace Phrases

} // namespace ixo

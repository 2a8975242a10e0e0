#pragma once

#include "assistant/RealtimeProtocol.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace ixo {

// What was said in the conversation: its lines, the user's current utterance and when words
// last came from either side, and the tail of the previous conversation. One per controller;
// reset() starts the next conversation and keepTail() ends one. Main thread only.
class Transcript {
public:
    // One line: role "user", "assistant" or "result"; `at` is its last change.
    struct Line {
        QString role;
        QString text;
        QDateTime at;
    };

    // Pieces closer than this share a line.
    static constexpr double lineMergeSeconds = 2.5;
    // A longer pause in the user's words starts a new utterance.
    static constexpr double utterancePauseSeconds = 1.5;
    // A line and the utterance keep at most this many characters; what comes after is
    // dropped. The same bound as a single piece of the live transcript.
    static constexpr qsizetype maxLineCharacters = Realtime::maxSpokenText;
    // The oldest lines go once there are more lines, or more UTF-16 units in all, than this:
    // an hour of lively talk fits.
    static constexpr qsizetype maxLines = 500;
    static constexpr qsizetype maxUnits = 400000;

    Transcript();

    // A new conversation: no lines, no utterance, the times long past. The previous
    // conversation's tail stays.
    void reset();

    // ---- The user's words ----
    // The next piece of the user's words would begin a new utterance (the last words are
    // older than the pause).
    bool startsUtterance() const;
    // A piece of the user's words: it begins a new utterance after a pause, grows the
    // utterance and the user's line, and stamps the time.
    void hear(const QString& delta);
    // A piece of the voice model's words, merged into its line.
    void heardAssistant(const QString& delta);
    // A whole line (a typed request, a task's result), never merged.
    void addLine(const QString& role, const QString& text, const QDateTime& at);
    // The current utterance is corrected to `words` (the live transcript's own correction).
    void setUtterance(const QString& words);

    const QList<Line>& lines() const { return all; }
    // The current utterance as heard, and trimmed.
    const QString& utterance() const { return utteranceText; }
    QString words() const;
    QDateTime lastUserWords() const { return userAt; }
    QDateTime utteranceBeganAt() const { return beganAt; }
    QDateTime lastAssistantWords() const { return assistantAt; }

    // ---- Reading it ----
    // "User: ...\nIxo: ..." over every line.
    QString text() const;
    // The last line is not the user's and ends with "?".
    bool awaitingAnswer() const;
    // The recent user lines of a task that started at `startedAt`.
    QStringList userWordsOf(const QDateTime& startedAt) const;
    // Writes the settled lines not yet logged; `all`: the last one too.
    void log(bool all);

    // ---- Across conversations ----
    // The conversation ended: its last 1500 characters become the previous conversation.
    // Returns the whole text (empty when nothing was said).
    QString keepTail();
    std::optional<Realtime::PreviousConversation> previous() const { return previousTail; }

private:
    void append(const QString& role, const QString& text);
    // Drops the oldest lines beyond maxLines and maxUnits.
    void dropOldLines();

    QList<Line> all;
    qsizetype logged = 0;
    QString utteranceText;
    QDateTime userAt;
    QDateTime beganAt;
    QDateTime assistantAt;
    std::optional<Realtime::PreviousConversation> previousTail;
};

} // namespace ixo

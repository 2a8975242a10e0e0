// What the user's words ask for, read straight from the live transcript: stop, hold on or
// carry on. Pure functions of the text.
#include "assistant/Phrases.h"

#include "assistant/Delegation.h"
#include "base/Clock.h"
#include "base/Http.h"
#include "base/Text.h"
#include "voice/LiveTransport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QStringList>

#include <algorithm>
#include <span>

namespace ixo {

namespace {

using Words = std::span<const char* const>;

bool isOneOf(const QString& word, Words list) {
    return std::any_of(list.begin(), list.end(),
                       [&](const char* entry) { return word == QLatin1String(entry); });
}

bool containsAny(const QString& phrase, Words list) {
    return std::any_of(list.begin(), list.end(),
                       [&](const char* entry) { return phrase.contains(QLatin1String(entry)); });
}

// Combining marks belong to the letter before them: "é" written as e + U+0301, or the vowel
// signs of Devanagari, must not split a word in two.
bool isMark(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

// The pieces of `text` made of characters that `keeps` accepts (and the marks that follow
// them); everything else separates pieces and is dropped, and so are empty pieces.
template <typename Keep> QStringList split(const QString& text, Keep keeps) {
    QStringList pieces;
    QString piece;
    for (const char32_t c : text.toUcs4()) {
        if (keeps(c) || (isMark(c) && !piece.isEmpty())) {
            piece += QString::fromUcs4(&c, 1);
        } else if (!piece.isEmpty()) {
            pieces.append(piece);
            piece.clear();
        }
    }
    if (!piece.isEmpty()) pieces.append(piece);
    return pieces;
}

constexpr char16_t curlyApostrophe = u'\u2019';

constexpr const char* leadingFillers[] = {"ok",    "okay", "alright", "right", "cool",
                                          "great", "yeah", "yep",     "oh",    "um",
                                          "uh",    "hey",  "ixo",     "no",    "please"};
constexpr const char* trailingFillers[] = {"thanks", "thank", "you", "please",
                                           "ixo",    "mate",  "now"};

constexpr const char* stopPhrases[] = {
    "stop",         "stop it",      "stop that",     "stop there",     "stop scrolling",
    "stop reading", "you can stop", "that's enough", "that is enough", "that'll do",
    "that will do", "enough",       "cancel",        "cancel it",      "cancel that",
    "never mind",   "nevermind",    "forget it"};
constexpr const char* stopWords[] = {
    "stop",    "enough", "cancel", "never mind", "nevermind",    "forget it", "cut it",
    "get out", "quit",   "abort",  "that'll do", "that will do", "leave it"};
constexpr const char* holdPhrases[] = {
    "hold on", "hold up", "wait",       "give me a sec", "give me a second", "give me a minute",
    "not yet", "one sec", "one second", "just a sec",    "hang on"};
constexpr const char* carryOnWords[] = {"go", "done", "finished", "continue", "resume"};
constexpr const char* negatingWords[] = {"don't", "dont", "not", "wait", "stop", "yet"};
constexpr const char* carryOnPhrases[] = {
    "carry on",   "keep going",   "continue",    "go ahead",    "go on",     "resume",
    "keep at it", "all yours",    "back to you", "over to you", "your turn", "i'm done",
    "all done",   "i'm finished", "you're good", "you can go"};

// The plain phrase split back into its words; it never has empty ones.
QStringList wordsOf(const QString& plain) {
    return plain.isEmpty() ? QStringList() : plain.split(QLatin1Char(' '));
}

// One to six words: long enough to mean something, short enough to be only that.
bool isShort(const QString& plain) {
    const qsizetype count = wordsOf(plain).size();
    return count >= 1 && count <= 6;
}

} // namespace

namespace Phrases {

QString plainPhrase(const QString& text) {
    QString lower = text.toLower();
    lower.replace(QChar(curlyApostrophe), QLatin1Char('\''));
    QStringList words = split(lower, [](char32_t c) { return QChar::isLetter(c) || c == U'\''; });
    while (!words.isEmpty() && isOneOf(words.first(), leadingFillers))
        words.removeFirst();
    while (!words.isEmpty() && isOneOf(words.last(), trailingFillers))
        words.removeLast();
    return words.join(QLatin1Char(' '));
}

const QSet<QString>& fillerWords() {
    static const QSet<QString> words = [] {
        QSet<QString> set;
        for (const char* word :
             {"um",      "uh",      "erm",   "er",     "ah",    "oh",   "hmm",    "like",  "yeah",
              "yes",     "so",      "and",   "then",   "okay",  "ok",   "please", "just",  "also",
              "now",     "right",   "well",  "thanks", "thank", "you",  "cool",   "great", "nice",
              "awesome", "perfect", "can",   "could",  "would", "will", "the",    "a",     "an",
              "it",      "that",    "this",  "to",     "stop",  "wait", "cancel", "never", "mind",
              "hold",    "on",      "sorry", "no",     "hey",   "hi",   "hello",  "ixo"})
            set.insert(QString::fromLatin1(word));
        return set;
    }();
    return words;
}

int realWords(const QString& text) {
    const QStringList pieces = split(text.toLower(), [](char32_t c) {
        return QChar::isLetter(c) || QChar::isNumber(c) || c == U'\'' ||
               c == char32_t(curlyApostrophe);
    });
    const QSet<QString>& fillers = fillerWords();
    return int(std::count_if(pieces.begin(), pieces.end(),
                             [&](const QString& piece) { return !fillers.contains(piece); }));
}

bool isStopRequest(const QString& text) {
    return isOneOf(plainPhrase(text), stopPhrases);
}

bool soundsLikeStop(const QString& text) {
    const QString plain = plainPhrase(text);
    return isShort(plain) && containsAny(plain, stopWords);
}

bool isHoldRequest(const QString& text) {
    const QString plain = plainPhrase(text);
    return isShort(plain) && containsAny(plain, holdPhrases);
}

bool isCarryOnRequest(const QString& text) {
    const QString plain = plainPhrase(text);
    if (!isShort(plain)) return false;
    if (isOneOf(plain, carryOnWords)) return true;
    const QStringList words = wordsOf(plain);
    if (std::any_of(words.begin(), words.end(),
                    [](const QString& word) { return isOneOf(word, negatingWords); }))
        return false;
    return containsAny(plain, carryOnPhrases);
}

// ---- Times, texts and progress for the log and the voice model ----

QString seconds(const QDateTime& since) {
    return QString::asprintf("%.2fs", double(since.msecsTo(Clock::now())) / 1000.0);
}

Dropped dropped(const QString& reason, bool connected) {
    // Already a sentence of ours.
    if (reason == LiveTransport::messageTooLarge)
        return {reason,
                QStringLiteral("The voice connection ended on a message that was too large")};
    if (connected)
        return {QStringLiteral(
                    "Lost the connection to Ixo. Check your internet connection and try again."),
                QStringLiteral("The voice connection dropped during the conversation")};
    if (reason.startsWith(QLatin1String("HTTP 5")))
        return {QStringLiteral("Ixo's server is having trouble. Try again in a moment."),
                QStringLiteral("The voice service failed with a server error")};
    if (reason == QLatin1String("HTTP 429"))
        return {QStringLiteral("Ixo is busy right now. Try again in a moment."),
                QStringLiteral("The voice service was too busy to take the conversation")};
    if (reason.startsWith(QLatin1String("HTTP 4")))
        return {QStringLiteral(
                    "Ixo's voice service turned the connection down. Try again in a moment."),
                QStringLiteral("The voice service turned the connection down")};
    return {Http::unreachable, QStringLiteral("The voice service couldn't be reached")};
}

QString clipped(const QString& text, qsizetype maxCharacters) {
    const QString head = clip(text, maxCharacters);
    return head.size() == text.size() ? text : head + QStringLiteral("\u2026");
}

namespace {

QJsonValue trimForLog(const QJsonValue& value) {
    if (value.isString()) {
        const QString text = value.toString();
        const QString cut = clipped(text, 120);
        return cut.size() == text.size() ? value : QJsonValue(cut);
    }
    if (value.isObject()) {
        QJsonObject out;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            out.insert(it.key(), trimForLog(*it));
        return out;
    }
    if (value.isArray()) {
        QJsonArray out;
        const QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < std::min<qsizetype>(5, array.size()); ++i)
            out.append(trimForLog(array[i]));
        return out;
    }
    return value;
}

// How many phrases a task keeps for progress answers.
constexpr qsizetype keptSteps = 6;

} // namespace

QString brief(const QJsonValue& value, int limit) {
    const QJsonValue trimmed = trimForLog(value);
    QString text;
    if (trimmed.isObject())
        text = QString::fromUtf8(QJsonDocument(trimmed.toObject()).toJson(QJsonDocument::Compact));
    else if (trimmed.isArray())
        text = QString::fromUtf8(QJsonDocument(trimmed.toArray()).toJson(QJsonDocument::Compact));
    else
        text = trimmed.toVariant().toString();
    return clipped(text, limit);
}

std::optional<QString> describeFront(const QString& application, const QString& title) {
    if (application.isEmpty()) return std::nullopt;
    if (title.isEmpty()) return application;
    return application + QStringLiteral(", \u201C") + Text::truncated(title, 100) +
           QStringLiteral("\u201D");
}

void noteProgress(Delegation& delegation, const QString& text) {
    if (text.isEmpty()) return;
    delegation.steps.append(text);
    while (delegation.steps.size() > keptSteps)
        delegation.steps.removeFirst();
}

} // namespace Phrases

} // namespace ixo

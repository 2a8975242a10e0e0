#include "assistant/Transcript.h"

#include "assistant/Phrases.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "base/Text.h"

namespace ixo {

namespace {

// Spaces and tabs off both ends; line breaks stay.
QString trimSpacesAndTabs(const QString& text) {
    qsizetype start = 0, end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

double since(const QDateTime& time) {
    return double(time.msecsTo(Clock::now())) / 1000.0;
}

QString bounded(const QString& text) {
    return Phrases::clip(text, Transcript::maxLineCharacters);
}

} // namespace

Transcript::Transcript() {
    reset();
}

void Transcript::reset() {
    all.clear();
    logged = 0;
    utteranceText.clear();
    userAt = beganAt = assistantAt = Clock::distantPast();
}

bool Transcript::startsUtterance() const {
    return since(userAt) > utterancePauseSeconds;
}

void Transcript::hear(const QString& delta) {
    const QDateTime now = Clock::now();
    if (startsUtterance()) {
        utteranceText.clear();
        beganAt = now;
    }
    utteranceText = bounded(utteranceText + delta);
    userAt = now;
    append(QStringLiteral("user"), delta);
}

void Transcript::heardAssistant(const QString& delta) {
    append(QStringLiteral("assistant"), delta);
    assistantAt = Clock::now();
}

void Transcript::setUtterance(const QString& words) {
    utteranceText = bounded(words);
}

void Transcript::addLine(const QString& role, const QString& text, const QDateTime& at) {
    all.append({role, bounded(text), at});
    dropOldLines();
}

void Transcript::dropOldLines() {
    qsizetype units = 0;
    for (const Line& line : all)
        units += line.text.size();
    while (!all.isEmpty() && (all.size() > maxLines || units > maxUnits)) {
        units -= all.first().text.size();
        all.removeFirst();
        if (logged > 0) --logged;
    }
}

void Transcript::append(const QString& role, const QString& text) {
    if (text.isEmpty()) return;
    const QDateTime now = Clock::now();
    if (!all.isEmpty() && all.last().role == role && since(all.last().at) < lineMergeSeconds) {
        all.last().text = bounded(all.last().text + text);
        all.last().at = now;
        return;
    }
    all.append({role, bounded(trimSpacesAndTabs(text)), now});
    dropOldLines();
}

QString Transcript::words() const {
    return Text::trimmed(utteranceText);
}

void Transcript::log(bool everything) {
    while (logged < all.size()) {
        const Line& line = all[logged];
        const bool last = logged == all.size() - 1;
        if (last && !everything && since(line.at) < lineMergeSeconds) return; // may still grow
        ++logged;
        const QString text = Text::trimmed(line.text);
        if (text.isEmpty()) continue;
        QString who;
        if (line.role == QLatin1String("user"))
            who = QStringLiteral("User said: ");
        else if (line.role == QLatin1String("assistant"))
            who = QStringLiteral("Ixo said: ");
        else
            continue;
        const QString said = Phrases::clipped(text, 300);
        Log::info(who, Log::Private(said));
    }
}

QString Transcript::text() const {
    QStringList out;
    for (const Line& line : all) {
        const QString label = line.role == QLatin1String("user") ? QStringLiteral("User")
                              : line.role == QLatin1String("assistant")
                                  ? QStringLiteral("Ixo")
                                  : QStringLiteral("Task result");
        out.append(label + QStringLiteral(": ") + Text::trimmed(line.text));
    }
    return out.join(QLatin1Char('\n'));
}

bool Transcript::awaitingAnswer() const {
    if (all.isEmpty()) return false;
    const Line& last = all.last();
    return last.role != QLatin1String("user") &&
           Text::trimmed(last.text).endsWith(QLatin1Char('?'));
}

QStringList Transcript::userWordsOf(const QDateTime& startedAt) const {
    QStringList words;
    const QDateTime from = startedAt.addSecs(-20);
    for (const Line& line : all)
        if (line.role == QLatin1String("user") && line.at >= from) words.append(line.text);
    return words;
}

QString Transcript::keepTail() {
    const QString whole = text();
    if (!whole.isEmpty())
        previousTail = Realtime::PreviousConversation{whole.right(1500), Clock::now()};
    return whole;
}

} // namespace ixo

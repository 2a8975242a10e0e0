#include "agent/AnswerReplay.h"

#include <QJsonDocument>

#include <utility>

namespace ixo {

namespace {

qsizetype sizeOf(const QJsonArray& items) {
    return QJsonDocument(items).toJson(QJsonDocument::Compact).size();
}

void appendAll(QJsonArray& to, const QJsonArray& items) {
    for (const QJsonValue& item : items)
        to.append(item);
}

} // namespace

QString AnswerReplay::leftOutNote() {
    return QStringLiteral("Some of your earlier steps, from answers that asked for too many at "
                          "once, were left out of this conversation to keep it short. Look at the "
                          "screen to see where things stand.");
}

std::optional<QString> AnswerReplay::continues(const std::optional<QString>& latest) const {
    return replayed ? replayed->previous : latest;
}

QJsonArray AnswerReplay::input(const QJsonArray& fresh) const {
    if (!replayed) return fresh;
    QJsonArray items = replayed->base;
    for (const Stretch& stretch : replayed->stretches)
        appendAll(items, stretch.items);
    appendAll(items, replayed->answer);
    appendAll(items, fresh);
    return items;
}

QStringList AnswerReplay::notes() const {
    QStringList list;
    if (leftOut) list.append(leftOutNote());
    list.append(carried);
    return list;
}

qsizetype AnswerReplay::bytes() const {
    if (!replayed) return 0;
    qsizetype total = replayed->baseBytes;
    for (const Stretch& stretch : replayed->stretches)
        total += stretch.bytes;
    return total;
}

int AnswerReplay::answered(const std::optional<QString>& previous, const QJsonArray& input,
                           const QJsonArray& fresh, const QStringList& words,
                           std::optional<QJsonArray> kept) {
    // The note and the carried words went with the request just answered.
    leftOut = false;
    carried.clear();
    if (!kept) {
        replayed.reset();
        return 0;
    }
    if (!replayed) {
        replayed = Replayed{previous, input, sizeOf(input), {}, std::move(*kept)};
        return 0;
    }
    Stretch stretch;
    stretch.items = replayed->answer;
    appendAll(stretch.items, fresh);
    stretch.bytes = sizeOf(stretch.items);
    stretch.words = words;
    replayed->stretches.append(std::move(stretch));
    replayed->answer = std::move(*kept);

    int dropped = 0;
    qsizetype total = bytes();
    while (total > maxBytes && replayed->stretches.size() > 1) {
        const Stretch& oldest = replayed->stretches.first();
        total -= oldest.bytes;
        carried.append(oldest.words);
        replayed->stretches.removeFirst();
        ++dropped;
    }
    leftOut = dropped > 0;
    return dropped;
}

} // namespace ixo

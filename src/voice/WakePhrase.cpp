#include "voice/WakePhrase.h"

#include <QRegularExpression>

namespace ixo::WakePhrase {

const QSet<QString>& greetings() {
    // Not "hello": the wake network does not hear "hello ixo" on voices it never heard
    // (docs/DEVELOPING.md), so a phrase the listener misses is not promised as one.
    static const QSet<QString> words{
        QStringLiteral("hey"),  QStringLiteral("hay"), QStringLiteral("hi"),
        QStringLiteral("okay"), QStringLiteral("ok"),
    };
    return words;
}

const QSet<QString>& names() {
    static const QSet<QString> words{
        QStringLiteral("ixo"),   QStringLiteral("exo"),   QStringLiteral("ixso"),
        QStringLiteral("exso"),  QStringLiteral("ikso"),  QStringLiteral("ekso"),
        QStringLiteral("ickso"), QStringLiteral("eckso"), QStringLiteral("icso"),
        QStringLiteral("icks"),  QStringLiteral("ecks"),
    };
    return words;
}

const QSet<QString>& firstHalves() {
    static const QSet<QString> words{QStringLiteral("ix"), QStringLiteral("icks"),
                                     QStringLiteral("ecks")};
    return words;
}

const QSet<QString>& secondHalves() {
    static const QSet<QString> words{QStringLiteral("o"), QStringLiteral("oh"),
                                     QStringLiteral("so"), QStringLiteral("ow")};
    return words;
}

const QStringList& hints() {
    static const QStringList texts{QStringLiteral("Ixo"), QStringLiteral("Hey Ixo"),
                                   QStringLiteral("Hi Ixo"), QStringLiteral("Okay Ixo")};
    return texts;
}

QString normalised(const QString& word) {
    QString out;
    out.reserve(word.size());
    for (const QChar c : word.toLower())
        if (c.isLetter()) out.append(c);
    return out;
}

std::optional<int> findInWords(const QStringList& words) {
    if (words.size() < 2) return std::nullopt;
    QStringList plain;
    plain.reserve(words.size());
    for (const QString& word : words)
        plain.append(normalised(word));
    for (int i = 0; i + 1 < plain.size(); ++i) {
        if (!greetings().contains(plain[i])) continue;
        if (names().contains(plain[i + 1])) return i;
        if (i + 2 < plain.size() && firstHalves().contains(plain[i + 1]) &&
            secondHalves().contains(plain[i + 2]))
            return i;
    }
    return std::nullopt;
}

std::optional<int> findInText(const QString& text) {
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return findInWords(text.split(space, Qt::SkipEmptyParts));
}

bool isName(const QString& word) {
    return names().contains(normalised(word));
}

} // namespace ixo::WakePhrase

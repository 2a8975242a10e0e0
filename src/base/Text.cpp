#include "base/Text.h"

#include <QTextBoundaryFinder>

namespace ixo::Text {

qsizetype graphemeCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString prefix(const QString& text, qsizetype maxGraphemes) {
    if (maxGraphemes <= 0) return {};
    // Each cluster is at least one UTF-16 unit, so a short text cannot need a cut.
    if (text.size() <= maxGraphemes) return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    qsizetype position = 0;
    while ((position = finder.toNextBoundary()) != -1) {
        if (++count == maxGraphemes) return text.left(position);
    }
    return text;
}

QString truncated(const QString& text, qsizetype maxGraphemes, const QString& suffix) {
    const QString head = prefix(text, maxGraphemes);
    if (head.size() == text.size()) return text;
    return head + suffix;
}

bool isWhitespace(char32_t c) {
    if (c == 0x20 || (c >= 0x09 && c <= 0x0d)) return true;
    if (c < 0x85) return false;
    return c == 0x85 || c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a) || c == 0x2028 ||
           c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

QString trimmed(const QString& text) {
    // Every White_Space character is in the BMP, so UTF-16 units can be tested one by one.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isWhitespace(text.at(begin).unicode()))
        ++begin;
    while (end > begin && isWhitespace(text.at(end - 1).unicode()))
        --end;
    if (begin == 0 && end == text.size()) return text;
    return text.mid(begin, end - begin);
}

QString folded(const QString& text) {
    return text.normalized(QString::NormalizationForm_C).toCaseFolded();
}

bool equalsIgnoringCase(const QString& a, const QString& b) {
    if (a == b) return true;
    return folded(a) == folded(b);
}

bool containsIgnoringCase(const QString& haystack, const QString& needle) {
    if (needle.isEmpty()) return false;
    return folded(haystack).contains(folded(needle));
}

} // namespace ixo::Text

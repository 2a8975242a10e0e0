#include "base/Text.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace ixo::Text {

qsizetype graphemeCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString clip(const QString& text, qsizetype maxGraphemes, qsizetype maxUnits) {
    if (maxGraphemes <= 0 || maxUnits <= 0) return {};
    // Each cluster is at least one unit, so a short text cannot need a cut.
    if (text.size() <= std::min(maxGraphemes, maxUnits)) return text;
    const qsizetype limit = std::min(text.size(), maxUnits);
    // The boundary finder reads all it is given: give it a little more than the cut is likely
    // to keep (one unit more shows whether the last cluster kept goes on), and widen the
    // window only while its clusters are longer than that.
    qsizetype window = std::min(limit, maxGraphemes * 4) + 1;
    for (;;) {
        window = std::min(window, text.size());
        // The window never ends inside a surrogate pair, so each code point it shows is whole.
        if (window < text.size() && text.at(window - 1).isHighSurrogate() &&
            text.at(window).isLowSurrogate())
            ++window;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData(), window);
        qsizetype count = 0;
        qsizetype last = 0; // the last boundary that fits
        bool open = false;  // the clusters ran on past the window
        for (qsizetype position = finder.toNextBoundary(); position != -1;
             position = finder.toNextBoundary()) {
            // The window's own end is a boundary only when it is the text's end.
            if (position == window && window < text.size()) {
                open = true;
                break;
            }
            if (position > limit) break;
            last = position;
            if (++count == maxGraphemes) break;
        }
        if (open && window <= limit) {
            window *= 2;
            continue;
        }
        if (last == text.size()) return text;
        if (last > 0) return text.left(last);
        // One cluster longer than the whole allowance: cut between code points.
        qsizetype cut = limit;
        if (text.at(cut - 1).isHighSurrogate() && text.at(cut).isLowSurrogate()) --cut;
        return text.left(cut);
    }
}

QString prefix(const QString& text, qsizetype maxGraphemes) {
    return clip(text, maxGraphemes, text.size());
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

QString shortestDecimal(double value) {
    QString text = QString::number(value, 'g', 17);
    for (int precision = 1; precision <= 17; ++precision) {
        const QString candidate = QString::number(value, 'g', precision);
        if (candidate.toDouble() == value) {
            text = candidate;
            break;
        }
    }
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) text += ".0";
    return text;
}

QString quoted(const QString& text) {
    return QStringLiteral("\u201C") + text + QStringLiteral("\u201D");
}

} // namespace ixo::Text

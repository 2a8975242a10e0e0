#include "window/DigitCells.h"

#include <QFontMetricsF>

#include <algorithm>

namespace ixo {

DigitCells DigitCells::layOut(const QString& text, const std::function<qreal(QChar)>& advance) {
    DigitCells cells;
    for (char digit = '0'; digit <= '9'; ++digit)
        cells.cell = std::max(cells.cell, advance(QLatin1Char(digit)));
    cells.x.reserve(text.size());
    qreal pen = 0;
    for (const QChar c : text) {
        const qreal own = advance(c);
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            cells.x.append(pen + (cells.cell - own) / 2);
            pen += cells.cell;
        } else {
            cells.x.append(pen);
            pen += own;
        }
    }
    cells.width = pen;
    return cells;
}

DigitCells DigitCells::layOut(const QString& text, const QFont& font) {
    const QFontMetricsF metrics(font);
    return layOut(text, [&metrics](QChar c) { return metrics.horizontalAdvance(c); });
}

} // namespace ixo

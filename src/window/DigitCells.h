#pragma once

#include <QFont>
#include <QList>
#include <QString>

#include <functional>

namespace ixo {

// Digits in equal cells, for counts, times and step numbers that must not jitter as they
// change: each digit 0 to 9 takes a cell as wide as the font's widest digit and is centred in
// it; every other character keeps its own advance.
struct DigitCells {
    // The width of one digit cell.
    qreal cell = 0;
    // Where each character of the text is drawn from (its left edge), in text order.
    QList<qreal> x;
    // The whole text's width.
    qreal width = 0;

    // Lays out `text` with `advance`, the width of one character in the font.
    static DigitCells layOut(const QString& text, const std::function<qreal(QChar)>& advance);
    // The same in `font`.
    static DigitCells layOut(const QString& text, const QFont& font);
};

} // namespace ixo

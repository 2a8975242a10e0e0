#include "qml/DigitsText.h"

#include "window/DigitCells.h"

#include <QFontMetricsF>
#include <QPainter>

namespace ixo::qml {

DigitsText::DigitsText(QQuickItem* parent) : QQuickPaintedItem(parent) {
    relayout();
}

void DigitsText::setText(const QString& text) {
    if (shown == text) return;
    shown = text;
    relayout();
    Q_EMIT textChanged();
}

void DigitsText::setFont(const QFont& font) {
    if (face == font) return;
    face = font;
    relayout();
    Q_EMIT fontChanged();
}

void DigitsText::setColor(const QColor& color) {
    if (ink == color) return;
    ink = color;
    update();
    Q_EMIT colorChanged();
}

void DigitsText::relayout() {
    const QFontMetricsF metrics(face);
    setImplicitSize(DigitCells::layOut(shown, face).width, metrics.height());
    update();
}

void DigitsText::paint(QPainter* painter) {
    const DigitCells cells = DigitCells::layOut(shown, face);
    const QFontMetricsF metrics(face);
    painter->setFont(face);
    painter->setPen(ink);
    for (qsizetype i = 0; i < shown.size(); ++i)
        painter->drawText(QPointF(cells.x.at(i), metrics.ascent()), QString(shown.at(i)));
}

} // namespace ixo::qml

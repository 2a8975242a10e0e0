#pragma once

#include <QColor>
#include <QFont>
#include <QQuickPaintedItem>
#include <QtQml/qqml.h>

namespace ixo::qml {

// One line of text whose digits sit in equal cells (window/DigitCells.h), so a count or a
// time keeps its width as it changes: `DigitsText { text: "12:05"; font: Theme.sans(13);
// color: Theme.ink }`. Sizes itself to the text (implicit size).
class DigitsText : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit DigitsText(QQuickItem* parent = nullptr);

    QString text() const { return shown; }
    void setText(const QString& text);
    QFont font() const { return face; }
    void setFont(const QFont& font);
    QColor color() const { return ink; }
    void setColor(const QColor& color);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void textChanged();
    void fontChanged();
    void colorChanged();

private:
    void relayout();

    QString shown;
    QFont face;
    QColor ink = Qt::black;
};

} // namespace ixo::qml

#pragma once

#include <QColor>
#include <QCoroTask>
#include <QQuickPaintedItem>
#include <QtQml/qqml.h>

namespace ixo::qml {

// A system symbol by name, drawn in one colour: `Symbol { name: "gearshape"; color: Theme.ink;
// pointSize: 13.5 }`. The symbol's icon (window/Symbols.h) fills a square of 1.2 times
// `pointSize`, the height a symbol takes beside text of that size; its shapes are painted in
// `color`, so a colour bound to Theme follows the appearance. The icons have a single stroke
// width: `weight` is kept for the callers' sake and draws no differently.
class SymbolItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(Symbol)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(qreal pointSize READ pointSize WRITE setPointSize NOTIFY pointSizeChanged)
    Q_PROPERTY(int weight READ weight WRITE setWeight NOTIFY weightChanged)

public:
    explicit SymbolItem(QQuickItem* parent = nullptr);

    QString name() const { return symbol; }
    void setName(const QString& name);
    QColor color() const { return ink; }
    void setColor(const QColor& color);
    qreal pointSize() const { return size; }
    void setPointSize(qreal pointSize);
    int weight() const { return thickness; }
    void setWeight(int weight);

    void paint(QPainter* painter) override;

    // Reads every known symbol's icon on Qt's thread pool into the cache the items draw from,
    // so a window's first frame doesn't parse them on the thread that draws it. Any item may
    // paint meanwhile: one that finds its icon missing reads it itself.
    static QCoro::Task<void> readAll();

Q_SIGNALS:
    void nameChanged();
    void colorChanged();
    void pointSizeChanged();
    void weightChanged();

private:
    void resize();

    QString symbol;
    QColor ink = Qt::black;
    qreal size = 13;
    int thickness = 400;
};

} // namespace ixo::qml

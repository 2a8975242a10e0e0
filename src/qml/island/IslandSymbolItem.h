#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqml.h>

namespace ixo {

// One of the island's own icons by name: `IslandSymbol { name: "hand.raised.fill";
// accent: true }` fills it with the bird's accent gradient, else with `color`. Drawn by the
// core (IslandSymbols); an unknown name draws nothing.
class IslandSymbolItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(IslandSymbol)
    Q_PROPERTY(QString name MEMBER symbolName NOTIFY lookChanged)
    Q_PROPERTY(QColor color MEMBER colour NOTIFY lookChanged)
    Q_PROPERTY(bool accent MEMBER accentFill NOTIFY lookChanged)

public:
    explicit IslandSymbolItem(QQuickItem* parent = nullptr);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void lookChanged();

private:
    QString symbolName;
    QColor colour = Qt::white;
    bool accentFill = false;
};

} // namespace ixo

#include "IslandSymbolItem.h"

#include "overlay/BirdPalette.h"
#include "overlay/IslandSymbols.h"

#include <QPainter>
#include <QQuickWindow>

namespace ixo {

IslandSymbolItem::IslandSymbolItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    connect(this, &IslandSymbolItem::lookChanged, this, [this] { update(); });
}

void IslandSymbolItem::paint(QPainter* painter) {
    const std::optional<IslandSymbol> symbol = IslandSymbols::named(symbolName);
    if (!symbol) return;
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1;
    const Rgba fill{colour.redF(), colour.greenF(), colour.blueF(), colour.alphaF()};
    std::optional<std::array<Rgba, 2>> gradient;
    if (accentFill) gradient = BirdPalette::accent();
    const QImage image = IslandSymbols::render(*symbol, size(), fill, gradient, ratio);
    if (!image.isNull()) painter->drawImage(QPointF(0, 0), image);
}

} // namespace ixo

#pragma once

#include "overlay/Rgba.h"

#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include <array>
#include <optional>

namespace ixo {

// The island's own small icons, drawn as filled outlines: a warning triangle, a clock inside a
// circling arrow, a raised hand and an up arrow in a disc.
enum class IslandSymbol { warning, clockArrow, raisedHand, sendArrow };

namespace IslandSymbols {

// The symbol of a name ("exclamationmark.triangle.fill", "clock.arrow.circlepath",
// "hand.raised.fill", "arrow.up.circle.fill"); nothing for any other name.
std::optional<IslandSymbol> named(const QString& name);

// The symbol's outline fitted into the square centred in `box` (y down). Holes (the
// exclamation mark, the clock's hands, the arrow) are cut out of the fill.
QPainterPath path(IslandSymbol symbol, const QRectF& box);

// The symbol filled with `colour`, or with a gradient from `gradient`'s first colour at the
// top leading corner to its second at the bottom trailing one, in an image of `size` points at
// `ratio` pixels per point. An empty or non-finite size gives a null image.
QImage render(IslandSymbol symbol, QSizeF size, const Rgba& colour,
              const std::optional<std::array<Rgba, 2>>& gradient, qreal ratio);

} // namespace IslandSymbols

} // namespace ixo

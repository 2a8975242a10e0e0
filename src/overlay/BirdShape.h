#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QStringView>

#include <vector>

namespace ixo {

// The bird's outlines, drawn once in a 593.7 × 665.3 box of outline units with y growing
// downward, facing right (its right-most point is the body's spur at x = 593.7). The eye lies
// inside the body and is cut out of it by the even-odd rule. Each outline is parsed once, on
// first use.
namespace BirdShape {

constexpr double width = 593.7;
constexpr double height = 665.3;

// The points, in outline units, about which the wings turn.
constexpr QPointF wingRoot{290, 305};
constexpr QPointF farWingRoot{330, 182};

const std::vector<QPointF>& body();
const std::vector<QPointF>& eye();
const std::vector<QPointF>& wing();
const std::vector<QPointF>& farWing();

// Numbers separated by white space read as x y pairs. Pieces that are not finite numbers are
// skipped; an odd last number is dropped.
std::vector<QPointF> points(QStringView text);

// The outlines as one path in view units, y up: each point becomes (x·scale,
// (height − y)·scale), each outline a closed subpath, in order. The path keeps Qt's default
// even-odd rule, so an outline inside another cuts a hole. Empty outlines add nothing; a
// non-finite scale gives an empty path.
QPainterPath path(const std::vector<std::vector<QPointF>>& outlines, double scale);

} // namespace BirdShape

} // namespace ixo

#pragma once

#include <QList>
#include <QPointF>
#include <QSizeF>

namespace ixo {

// Children placed left to right in rows, a new row started when the next child would run past
// the width, like words in a paragraph. Every child keeps its own preferred size (none is
// squeezed), sits at the top of its row, and the first child of a row never wraps, so one
// wider than the limit overflows its row.
struct FlowArrangement {
    // The widest row's trailing edge (which can be less than the limit) and the bottom of the
    // last row; (0, 0) without children.
    QSizeF size;
    // One top-left corner per child, in the children's order.
    QList<QPointF> origins;
};

// `width` may be infinite: then every child stays on one row. `spacing` is the gap between
// neighbours in a row and between rows.
FlowArrangement arrangeFlow(const QList<QSizeF>& sizes, qreal width, qreal spacing);

} // namespace ixo

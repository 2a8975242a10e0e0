// The flow layout's arrangement of children into rows.
#include "pages/FlowLayout.h"

#include <gtest/gtest.h>

#include <limits>

namespace ixo {
namespace {

constexpr qreal unbounded = std::numeric_limits<qreal>::infinity();

TEST(FlowLayoutTest, ArrangesChildrenIntoRows) {
    const struct {
        const char* what;
        QList<QSizeF> sizes;
        qreal width;
        qreal spacing;
        QSizeF size;
        QList<QPointF> origins;
    } cases[] = {
        {"no children", {}, 100, 6, QSizeF(0, 0), {}},
        {"one child wider than the limit overflows at the start",
         {QSizeF(150, 20)},
         100,
         6,
         QSizeF(150, 20),
         {QPointF(0, 0)}},
        {"the third of three wraps",
         {QSizeF(40, 20), QSizeF(40, 20), QSizeF(40, 20)},
         126,
         6,
         QSizeF(86, 46),
         {QPointF(0, 0), QPointF(46, 0), QPointF(0, 26)}},
        {"an exact fit stays on the row",
         {QSizeF(40, 20), QSizeF(40, 20)},
         86,
         6,
         QSizeF(86, 20),
         {QPointF(0, 0), QPointF(46, 0)}},
        {"one pixel short wraps",
         {QSizeF(40, 20), QSizeF(40, 20)},
         85.5,
         6,
         QSizeF(40, 46),
         {QPointF(0, 0), QPointF(0, 26)}},
        {"a row is as tall as its tallest child",
         {QSizeF(30, 10), QSizeF(30, 34), QSizeF(30, 12), QSizeF(30, 10)},
         104,
         7,
         QSizeF(104, 51),
         {QPointF(0, 0), QPointF(37, 0), QPointF(74, 0), QPointF(0, 41)}},
        {"an oversize child after the first starts its own row and overflows it",
         {QSizeF(40, 20), QSizeF(200, 20), QSizeF(40, 20)},
         100,
         6,
         QSizeF(200, 72),
         {QPointF(0, 0), QPointF(0, 26), QPointF(0, 52)}},
        {"unbounded: one row as tall as the tallest",
         {QSizeF(400, 20), QSizeF(400, 30), QSizeF(400, 25)},
         unbounded,
         6,
         QSizeF(1212, 30),
         {QPointF(0, 0), QPointF(406, 0), QPointF(812, 0)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const FlowArrangement arrangement = arrangeFlow(c.sizes, c.width, c.spacing);
        EXPECT_EQ(arrangement.size, c.size);
        EXPECT_EQ(arrangement.origins, c.origins);
    }
}

} // namespace
} // namespace ixo

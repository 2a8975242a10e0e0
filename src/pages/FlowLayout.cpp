#include "pages/FlowLayout.h"

#include <algorithm>

namespace ixo {

FlowArrangement arrangeFlow(const QList<QSizeF>& sizes, qreal width, qreal spacing) {
    FlowArrangement arrangement;
    qreal x = 0, y = 0, rowHeight = 0, used = 0;
    for (const QSizeF& size : sizes) {
        if (x > 0 && x + size.width() > width) {
            y += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
        }
        arrangement.origins.append(QPointF(x, y));
        x += size.width() + spacing;
        rowHeight = std::max(rowHeight, size.height());
        used = std::max(used, x - spacing);
    }
    arrangement.size = QSizeF(used, y + rowHeight);
    return arrangement;
}

} // namespace ixo

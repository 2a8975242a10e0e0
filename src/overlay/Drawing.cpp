#include "overlay/Drawing.h"

#include <cmath>

namespace ixo {

QImage clearCanvas(QSizeF size, qreal ratio) {
    const auto usable = [](double v) { return std::isfinite(v) && v > 0; };
    if (!usable(size.width()) || !usable(size.height()) || !usable(ratio)) return {};
    QImage image(QSize(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

} // namespace ixo

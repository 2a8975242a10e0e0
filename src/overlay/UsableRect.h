#pragma once

#include <QRectF>

#include <cmath>

namespace ixo {

// Every coordinate finite, and a positive width and height.
inline bool usableRect(const QRectF& rect) {
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width()) &&
           std::isfinite(rect.height()) && rect.width() > 0 && rect.height() > 0;
}

} // namespace ixo

#pragma once

#include <QByteArray>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <cstdint>

namespace ixo {

// One captured screenshot: how the models see the screen, with the geometry that maps its
// pixels back to the desktop.
struct ScreenFrame {
    // The JPEG bytes in standard base64 (ASCII), without line breaks.
    QByteArray jpegBase64;
    // The part of the desktop the image shows, in global logical pixels ("points"), origin
    // at the top left of the primary screen.
    QRectF displayBounds;
    // Desktop points per image pixel: displayBounds' width over the image width.
    double scale = 1;
    // From the start of the request to the finished JPEG.
    double captureSeconds = 0;
    std::int64_t jpegBytes = 0;
    // The image's size in pixels.
    QSizeF pixelSize;
};

} // namespace ixo

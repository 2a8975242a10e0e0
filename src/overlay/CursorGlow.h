#pragma once

#include "overlay/Rgba.h"

#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QSizeF>

namespace ixo {

// The program's own pointer and the soft glow around it, shown while the agent drives the
// mouse. For now this holds the two images and the measures they are drawn to; each image is
// drawn once, on first use, and kept for the life of the process.
class CursorGlow {
public:
    // The own pointer's box, in points, and its tip measured from the box's top-left corner.
    static constexpr QSizeF pointerSize{34, 37};
    static constexpr QPointF pointerTip{4, 4};
    // Pixels per point of the pointer image.
    static constexpr int pointerScale = 3;
    // The dart's body and outline colour.
    static constexpr Rgba dartGreen{43 / 255.0, 125 / 255.0, 90 / 255.0, 1};

    // Side of the glow's square, in points; its image has two pixels per point.
    static constexpr double glowSize = 52;
    // Where the glow sits relative to the pointer.
    static constexpr QPointF glowOffset{4, -7};

    // The dart outline in pointer coordinates: origin at the tip, x right, y down, points. A
    // rounded arrow head hugging the tip (0, 0), the wings (24.5, 12.5) and (9.5, 27.5) and
    // the notch (13, 15), corners rounded by 1.7; non-zero winding.
    static const QPainterPath& dart();

    // The own pointer at three pixels per point, 102 × 111, premultiplied: the dart's pale
    // checkered face over a dark-green body extruded down and to the right, with a soft
    // shadow below it. Null when it could not be made.
    static const QImage& pointerImage();

    // The glow, 104 × 104, premultiplied: a radial gradient in the acting colours that fades
    // out at the circle's edge; the corners stay clear. Null when it could not be made.
    static const QImage& image();

    // The dart's face: a warped, anti-aliased two-colour checker board of `width` × `height`
    // pixels at `scale` pixels per pattern unit, opaque, first row at the top. A size or
    // scale that is zero, negative or not finite, or a side above 4096 pixels, gives a null
    // image.
    static QImage checkerboard(int width, int height, double scale);
};

} // namespace ixo

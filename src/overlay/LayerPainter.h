#pragma once

#include "overlay/Layer.h"

#include <QImage>
#include <QSizeF>

namespace ixo {

// Draws a layer tree as it looks at time `t` into a transparent image of `size` points at
// `devicePixelRatio` pixels per point (the ratio is set on the image). The root layer fills
// the image: its bounds should be (0, 0, size). The tree's y runs up and the image's down;
// the one flip happens here. A shadow's radius r blurs like a Gaussian of sigma r/2 points.
// An empty, negative or non-finite size or ratio gives a null image.
QImage renderLayerTree(const Layer& root, QSizeF size, qreal devicePixelRatio, double t);

} // namespace ixo

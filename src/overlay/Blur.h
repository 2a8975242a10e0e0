#pragma once

#include "overlay/Rgba.h"

#include <QImage>

namespace ixo {

// A soft shadow of what `alphaSource` covers: its alpha channel blurred with a Gaussian of
// standard deviation `sigmaPixels` (separable, the kernel cut at three deviations, pixels
// outside the image counting as clear), filled with `colour` and multiplied by `colour`'s
// alpha. The result has the source's size, is Format_ARGB32_Premultiplied and lines up with
// the source pixel for pixel; the caller moves it by the shadow's offset when it paints it.
// A sigma of zero, below zero or not finite gives the unblurred shape. A null source gives a
// null image.
QImage gaussianShadow(const QImage& alphaSource, double sigmaPixels, const Rgba& colour);

} // namespace ixo

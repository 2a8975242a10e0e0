#pragma once

#include "overlay/Rgba.h"

#include <QImage>
#include <QSizeF>

namespace ixo {

// A soft shadow of what `alphaSource` covers: its alpha channel blurred with a Gaussian of
// standard deviation `sigmaPixels` (separable, the kernel cut at three deviations, pixels
// outside the image counting as clear), filled with `colour` and multiplied by `colour`'s
// alpha. The result has the source's size, is Format_ARGB32_Premultiplied and lines up with
// the source pixel for pixel; the caller moves it by the shadow's offset when it paints it.
// A sigma of zero, below zero or not finite gives the unblurred shape. A null source gives a
// null image.
QImage gaussianShadow(const QImage& alphaSource, double sigmaPixels, const Rgba& colour);

// How far, in points, the shadow of a shape blurred with `shadowRadius` reaches past the
// shape's edge: three deviations of the Gaussian, whose deviation is half the radius (as the
// layers' shadows). 0 for a radius that is not positive or not finite.
double shadowReach(double shadowRadius);

// The shadow a rounded rectangle of `box` points with corners of `cornerRadius` casts, blurred
// with `shadowRadius` in `colour`, at `ratio` pixels per point (set on the image). The picture
// covers the box grown by shadowReach() on every side, the box centred in it; the offset is the
// caller's. An empty, non-finite or absurd size (over 8192 pixels a side) gives a null image.
QImage roundedBoxShadow(QSizeF box, double cornerRadius, double shadowRadius, const Rgba& colour,
                        double ratio);

} // namespace ixo

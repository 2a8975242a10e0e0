#pragma once

#include "overlay/Rgba.h"

#include <QImage>
#include <QRectF>
#include <QSizeF>

#include <vector>

class QPainter;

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

// Past its corners, the shadow of a rounded box's straight edge is the same all along the edge.
// So a large box's shadow is made for a smaller box (this size: each side cut to what holds
// both corners and their blur) and stretched to the large one by drawStretchedShadow(), which
// keeps `stretchedShadowEdge()` points at each end of each side as they are and stretches the
// constant middle. Blurring a window-sized picture took most of the main window's first frame.
QSizeF roundedBoxShadowCore(QSizeF box, double cornerRadius, double shadowRadius);
double stretchedShadowEdge(double cornerRadius, double shadowRadius);
// Draws `picture` (a roundedBoxShadow() of the core box) into `target` (the large box grown by
// shadowReach() on every side), in points.
void drawStretchedShadow(QPainter& painter, const QImage& picture, const QRectF& target,
                         double edge);

// One of the (up to nine) pieces drawStretchedShadow() draws: `from` in the picture's pixels,
// `to` in points. A view that draws the picture as a texture places the same pieces.
struct ShadowPiece {
    QRectF from;
    QRectF to;
};
std::vector<ShadowPiece> stretchedShadowPieces(QSize picturePixels, double ratio,
                                               const QRectF& target, double edge);

} // namespace ixo

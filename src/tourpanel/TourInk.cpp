#include "tourpanel/TourInk.h"

#include "overlay/BirdPalette.h"
#include "overlay/Rgba.h"
#include "window/Theme.h"

namespace ixo::TourInk {

QColor cream() {
    return QColor(244, 235, 221);
}
QColor ink() {
    return QColor(26, 26, 26);
}
QColor mint() {
    static const QColor colour = qColor(BirdPalette::accent()[0]);
    return colour;
}
QColor green() {
    static const QColor colour = qColor(BirdPalette::accent()[1]);
    return colour;
}
QColor you() {
    static const QColor colour = qColor(BirdPalette::you()[0]);
    return colour;
}
QColor error() {
    return QColor::fromRgbF(1.0f, 0.5f, 0.48f);
}

QColor white(double opacity) {
    return QColor::fromRgbF(1, 1, 1, float(opacity));
}

QFont serif(double size) {
    return Theme::serif(size);
}
QFont sans(double size, int weight) {
    return Theme::sans(size, weight);
}

} // namespace ixo::TourInk

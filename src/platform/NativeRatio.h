#pragma once

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace ixo {

// The X server's pixels per logical pixel, as the primary screen has them (1 without one, or
// when Qt reports no usable ratio).
inline double nativeRatio() {
    const QScreen* screen = qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
    const double ratio = screen ? screen->devicePixelRatio() : 1.0;
    return ratio > 0 && std::isfinite(ratio) ? ratio : 1.0;
}

} // namespace ixo

#pragma once

#include <QColor>
#include <QFont>

// The welcome tour's palette and type. Its light text and controls are made for the island's
// dark surface; mint and green are the bird palette's two accent colours, so the tour and the
// bird agree.
namespace ixo::TourInk {

// The main button's fill: sRGB 244, 235, 221.
QColor cream();
// Text and spinner on the main button and on a lit key cap: sRGB 26, 26, 26.
QColor ink();
// Stressed words, the done mark, notices, a lit key cap's top: the bird's first accent.
QColor mint();
// A done check, the glow and foot of a lit key cap, the wake-phrase switch: the bird's second.
QColor green();
// The words the user said: the first colour of the bird palette's voice of the user.
QColor you();
// The sign-in page's error line: sRGB 1.0, 0.5, 0.48.
QColor error();

// White at an opacity, the tour's usual text colour.
QColor white(double opacity);

// The typed lines: "EB Garamond 12" at `size` points (drawn as pixels, like the window's).
QFont serif(double size);
// Every other text: the window's interface family (Figtree, or the stand-in it installs).
QFont sans(double size, int weight);

} // namespace ixo::TourInk

#pragma once

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>

#include <optional>

namespace ixo::PointerChecks {

// What the pointer and glow self-tests print, one line per check, and how they judge what
// they saw. Pure: the modes read the desktop and hand the readings in.

struct Verdict {
    QString line;
    bool pass = false;
};

// A point as the tests print it: "(x, y)", each coordinate in the shortest general form
// ("640", "12.5").
QString pointText(QPointF point);

// The real cursor (none: the desktop cannot tell) and the own pointer against what the step
// expects of them. An unknown cursor never passes.
Verdict visibility(const QString& label, std::optional<bool> cursorShown, bool pointerShown,
                   bool expectCursor, bool expectPointer);

// The own pointer's tip against the mouse, both relative to the screen under the mouse (y up):
// within 1 point on both axes.
Verdict placement(QPointF tip, QPointF mouse);

// One screen's line of the glow test: its frame (y up) with its numbers cut to whole ones.
// `number` counts from 1.
Verdict screen(int number, const QRectF& frame, bool matched);

// The glow test's placement: found on the glow at `location` (cut to whole numbers), or not
// found after every try.
Verdict glowFollowed(QPointF location);
Verdict glowMissed();

// How many pixels of the crop the own pointer must cover.
inline constexpr int onScreenThreshold = 150;
// The dart's own colours: its body and the two colours of its checkered face. A pixel counts
// when it lies within `colourTolerance` of one of them on every channel.
inline constexpr QRgb dartColours[] = {0xff2b7d5a, 0xff72c69a, 0xfff6eee1};
inline constexpr int colourTolerance = 24;

// The number of pixels of `image` in the dart's colours (alpha is not looked at).
int dartPixels(const QImage& image);
// The on-screen check's line: `count` pixels of the crop written to `path`.
Verdict onScreen(int count, const QString& path);
// The line for a screen that could not be read; never passes.
Verdict captureFailed(const QString& reason);

// The desktop's pixels the on-screen check reads around `mouse` (global logical pixels): a
// square 60 points wide whose top left lies 20 points left of and above the mouse, in native
// pixels at `scale`, cut to `desktop` (native). Empty when nothing of it lies on the desktop.
QRect cropArea(QPointF mouse, double scale, const QRect& desktop);

} // namespace ixo::PointerChecks

#pragma once

#include "accessibility/AX.h"
#include "platform/PrivateBrowsing.h"
#include "platform/ShownWindows.h"

#include <QImage>
#include <QRectF>
#include <QRegion>
#include <QString>

#include <vector>

// The windows a recording leaves out (private ones, and browser windows that can't be checked)
// and the parts of the screen they show, so that no pixel of them is kept.
namespace ixo::LeftOutWindows {

// Stands in, once in a row, for the input the recorder leaves out of a private window.
extern const QString privateNote;
// The same for a browser window whose accessible name, the only place its private mark would be,
// can't be read (a browser started before the session's accessibility was on never shows it).
extern const QString uncheckedNote;

// The note that stands in for input left out for `verdict`; none for an ordinary window.
const QString* noteFor(PrivateBrowsing::Verdict verdict);
// Why an element's input is left out: its own window is private, or it is a window of a browser
// that marks private windows in their name alone and its name can't be read; none otherwise.
const QString* noteFor(const AXInfo& info, qint64 pid);

// The one decision for a shown window: its title, its process, and the accessible name of the
// window of that process whose name begins with its title (a private one first).
PrivateBrowsing::Verdict judge(AX& ax, const ShownWindow& window);

// The parts of the screen that left-out windows show, from `windows` (top first); what a window
// above covers is not its. Windows of `ownPid` are passed over. Reads the browsers' window names
// through `ax`; blocks: on the accessibility thread.
QRegion areas(AX& ax, const std::vector<ShownWindow>& windows, qint64 ownPid);

// Fills `areas` (global logical pixels) of a screenshot with a flat grey: `image` shows
// `bounds` of the desktop at `scale` logical pixels per image pixel.
void blank(QImage& image, const QRectF& bounds, double scale, const QRegion& areas);

} // namespace ixo::LeftOutWindows

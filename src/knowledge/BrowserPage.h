#pragma once

#include "accessibility/AX.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace ixo::BrowserPage {

// The address and title of the page in front, read from a browser's accessibility tree: the
// web area (AT-SPI's "document web") of the browser's active window. Browsers build that tree
// only once the session's switch for assistive technologies is on, which the read turns on.

struct Page {
    QString url;
    QString title;
    bool operator==(const Page&) const = default;
};

// Elements looked at when climbing from the focused element to its web area, and searched
// breadth-first from the window when nothing in a page has the focus.
inline constexpr int parentSteps = 40;
inline constexpr int searchBudget = 600;

// The page of the front application when it is a known browser (AX::isBrowser), else nothing;
// nothing too for a private window, or when the page cannot be read within the time allowed.
// Main thread only: the reading runs on the accessibility thread of `ax`; none: nothing.
QCoro::Task<std::optional<Page>> front(std::shared_ptr<AX> ax);

// What the user is told about a browser whose pages can't be read: it was started before the
// session's accessibility was switched on, so it is not on the accessibility bus, or it shows no
// page there. Browsers of the Chromium family build their pages' tree only when started with
// "--force-renderer-accessibility", which the sentence names for them (`chromiumFamily`).
QString restartSentence(const QString& browser, bool chromiumFamily);

// ---- On the accessibility thread (they block for the service's round trips) ----

// The whole of front() without the hand-over.
std::optional<Page> readFront(AX& ax);

// The page shown in the active window of the process `pid`; the title comes from the web
// area, else from the window title less " - " + `appName` and what follows. Nothing without a
// window, web area or address, and nothing for a private window (PrivateBrowsing, asked with
// the window's accessible name, which is where Chromium marks one).
std::optional<Page> read(const AX& ax, qint64 pid, const QString& appName);

// Whether the browser process `pid` shows its pages to the accessibility service.
enum class Exposure {
    pages,     // its focused window holds a web area
    noPage,    // it is on the bus, but its focused window shows no page there
    offTheBus, // it is not on the accessibility bus at all
};
Exposure exposure(const AX& ax, qint64 pid);

// The outermost web area around the application's focused element (climbing at most
// `parentSteps` elements, stopping at the window), or null.
AX::Element focusedWebArea(const AX& ax, const AX::Element& application);

// The first web area breadth-first from `root`, looking at no more than `budget` elements;
// null when none is found, and for a budget below 1.
AX::Element webArea(const AX& ax, const AX::Element& root, int budget);

} // namespace ixo::BrowserPage

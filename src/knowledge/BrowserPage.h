#pragma once

#include "accessibility/AX.h"

#include <QCoroTask>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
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

class UnreadableNotice;

// The page of the front application when it is a known browser (AX::isBrowser), else nothing;
// nothing too for a private window, or when the page cannot be read within the time allowed.
// Main thread only: the reading runs on the accessibility thread of `ax`; none: nothing.
// `unreadable`, when given, hears of a browser in front whose pages can't be read.
QCoro::Task<std::optional<Page>> front(std::shared_ptr<AX> ax,
                                       std::shared_ptr<UnreadableNotice> unreadable = {});

// What the user is told about a browser whose pages can't be read: it was started before the
// session's accessibility was switched on, so it is not on the accessibility bus, or it shows no
// page there. Browsers of the Chromium family build their pages' tree only when started with
// "--force-renderer-accessibility", which the sentence names for them (`chromiumFamily`).
QString restartSentence(const QString& browser, bool chromiumFamily);

// Tells the user that a browser's pages can't be read, once per browser process for the life of
// this object: the features that read pages in the background share one, so a browser left
// unreadable is named once, not on every read. Any thread.
class UnreadableNotice {
public:
    // Hears restartSentence(), on the thread that checked; none: the log alone hears of it.
    using Tell = std::function<void(const QString& sentence)>;
    explicit UnreadableNotice(Tell tell);

    // On the accessibility thread, after a read of the browser process `pid` found no page:
    // its restart sentence when its pages can't be read (exposure() is not `pages`) while the
    // session's switch is on, else none.
    // The first time for a process the log gets one line and `tell` the sentence. `browser` is
    // the name the user knows it by.
    std::optional<QString> check(const AX& ax, qint64 pid, const QString& browser,
                                 bool chromiumFamily);

private:
    const Tell tell;
    std::mutex mutex;
    QSet<qint64> told;
};

// ---- On the accessibility thread (they block for the service's round trips) ----

// The whole of front() without the hand-over.
std::optional<Page> readFront(AX& ax, UnreadableNotice* unreadable = nullptr);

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

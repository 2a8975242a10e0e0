#pragma once

#include "accessibility/AX.h"

#include <QCoroTask>
#include <QHash>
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
QCoro::Task<std::optional<Page>> front(std::shared_ptr<AX> ax);

// What a read of the front page found: the page, or why the browser in front shows none.
struct Reading {
    std::optional<Page> page;
    // For a browser in front whose pages can't be read (UnreadableNotice::check): what the
    // user is told, unreadableSentence(). Empty otherwise.
    QString unreadable;
};
// front(), telling `unreadable` (when given) of a browser in front whose pages can't be read,
// also of one that is not on the accessibility bus at all.
QCoro::Task<Reading> look(std::shared_ptr<AX> ax, std::shared_ptr<UnreadableNotice> unreadable);

// What tells a user why the pages of a browser can't be read and what helps, for the browser
// of that program (a path or a file name). With the session's switch for assistive
// technologies off (`switchOn` false) no browser shows its pages and no restart changes
// that: the sentence asks for the switch. With it on: the Chromium family builds its pages'
// tree only when started with "--force-renderer-accessibility", so the sentence asks for that
// start; any other browser shows its pages after a restart.
QString unreadableSentence(const QString& program, bool switchOn);

// The window in front on the desktop, as the notice sees it.
struct FrontWindow {
    // The process that made it; 0 when unknown.
    qint64 pid = 0;
    // That process's program (/proc/<pid>/exe); empty when it can't be read.
    QString executable;
    // Whether it is one of the browser's windows of pages (KnownBrowsers::isPageWindow), not
    // its Library, a dialog or another window of its own.
    bool pageWindow = false;
};
// Reads the window in front; none without one. Any thread.
using FrontWindowReader = std::function<std::optional<FrontWindow>()>;
// The X11 desktop's active window (ActiveWindow) and its process's program.
FrontWindowReader desktopFrontWindow();

// Tells the user that a browser's pages can't be read, once per browser process and advice for
// the life of this object: the features that read pages in the background share one, so a
// browser left unreadable is named once, not on every read. Any thread.
class UnreadableNotice {
public:
    // Hears unreadableSentence(), on the thread that checked; none: the log alone hears of it.
    using Tell = std::function<void(const QString& sentence)>;
    UnreadableNotice(Tell tell, FrontWindowReader front);

    // On the accessibility thread, after a read found no page: the sentence for the browser in
    // front (of process `pid`; 0: whichever is in front) when it is a known browser, one of
    // its windows of pages is in front, and no page of it can be read (exposure() is not
    // `pages`), also when it is not on the accessibility bus at all; else none. A browser in
    // front with the switch off turns the switch on first and is given until the next read.
    // The first time for a process and sentence the log gets one line and `tell` the
    // sentence, once the window in front and the pages have been looked at again.
    std::optional<QString> check(AX& ax, qint64 pid = 0);

private:
    const Tell tell;
    const FrontWindowReader front;
    std::mutex mutex;
    // The sentence each process was told last.
    QHash<qint64, QString> told;
};

// ---- On the accessibility thread (they block for the service's round trips) ----

// The whole of look() without the hand-over.
Reading readFront(AX& ax, UnreadableNotice* unreadable = nullptr);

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

// The first web area breadth-first from `root` that is on screen (a page whose state can't be
// read counts), looking at no more than `budget` elements; null when none is found, and for a
// budget below 1. A browser keeps the pages of the tabs behind the front one in its window's
// tree, off screen, and their place there says nothing of which tab is in front.
AX::Element webArea(const AX& ax, const AX::Element& root, int budget);

} // namespace ixo::BrowserPage

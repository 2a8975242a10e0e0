#pragma once

#include "accessibility/AX.h"
#include "base/Clock.h"
#include "knowledge/BrowserPage.h"

#include <QCoroTask>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ixo::BrowserTabs {

// What the routine watcher knows of browsers without any state of its own: which programs are
// browsers, whether their front tab can be read, the tab itself, the form of an address kept
// in the activity log. Private windows are told by PrivateBrowsing.
//
// Browsers are known by their program's file name, as AXInfo::bundleID gives it. Their tab is
// read from the accessibility tree (BrowserPage), which browser engines build only while the
// session's switch for assistive technologies is on.

// The tab in front of a browser: whether its window is private, the address as the browser
// gave it, the page title (empty when none).
struct FrontTab {
    bool isPrivate = false;
    QString url;
    QString title;
    bool operator==(const FrontTab&) const = default;
};

// The outcome of reading a browser's front tab.
struct TabCheck {
    enum class Kind {
        tab,
        // The tab may not be read: no accessibility bus, or the switch is off.
        needsPermission,
        // Anything else: not running, no window, nothing readable, too slow.
        unknown,
    };
    Kind kind = Kind::unknown;
    // Only for `tab`.
    FrontTab tab;

    static TabCheck of(FrontTab tab) { return {Kind::tab, std::move(tab)}; }
    bool operator==(const TabCheck&) const = default;
};

// The statuses of automationStatus (the values of BrowserTabAccess).
inline constexpr int allowed = 0;
inline constexpr int notRunning = -600;
inline constexpr int mustAsk = -1744;

// Reading a tab stops waiting after this long.
inline constexpr Clock::Duration readLimit = seconds(3);

// The Chromium family by program name.
const QSet<QString>& chromium();
// Every browser whose tab is read: the Chromium family, Firefox and Epiphany (AX::isBrowser).
const QSet<QString>& browsers();

// A running program: its process and absolute executable path.
struct Program {
    qint64 pid = 0;
    QString executable;
};
// Lists the running programs; the default reads /proc.
using ProgramLister = std::function<std::vector<Program>()>;
std::vector<Program> runningPrograms();
// The file name of a process's program, from /proc (also while an update has replaced the file
// it runs); none when it cannot be read.
std::optional<QString> programOf(qint64 pid);

// Whether the front tab of `bundle` can be read: notRunning when no process runs that program,
// mustAsk when the accessibility bus or the switch is off, else allowed. With `asks` a switch
// that is off is turned on first (AX::enableWebAccessibility). Blocks on the accessibility
// service: on its thread (or a worker), never the main thread.
int automationStatus(AX& ax, const QString& bundle, bool asks,
                     const ProgramLister& programs = runningPrograms);

// The whole of frontTab() on the accessibility thread. `pid`: the browser's process when the
// caller knows it; 0: the first running process of that program. `unreadable`, when given,
// hears of a browser whose tab can't be read while the switch is on.
// The browser's name is KnownBrowsers::displayName of its program.
TabCheck readFrontTab(AX& ax, const QString& bundle, qint64 pid,
                      const ProgramLister& programs = runningPrograms,
                      BrowserPage::UnreadableNotice* unreadable = nullptr);

// The front tab of `bundle`, read on the accessibility thread of `ax` and handed back on the
// main thread; unknown after readLimit. Never asks the user anything and changes no switch.
QCoro::Task<TabCheck> frontTab(std::shared_ptr<AX> ax, QString bundle, qint64 pid,
                               ProgramLister programs = runningPrograms,
                               std::shared_ptr<BrowserPage::UnreadableNotice> unreadable = {});

// The address as the log keeps it: for http and https with a host, the host less one leading
// "www." and the decoded path less one trailing "/", at most 200 characters; for any other
// address only its scheme and ":". None for text that is no address or has no scheme.
std::optional<QString> cleanAddress(const QString& address);

} // namespace ixo::BrowserTabs

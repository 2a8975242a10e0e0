#pragma once

#include "accessibility/AX.h"
#include "platform/ActiveWindow.h"
#include "platform/DesktopEntries.h"
#include "tour/Onboarding.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace ixo {

namespace BrowserPage {
class UnreadableNotice;
}

// The three practice requests of the tour's try-it step and whether each one is done on screen
// right now. The checks never listen to the conversation: they look at the window in front
// (a browser's page, the file manager's folder), so a request counts however it was carried out.
//
// Looking means reading other applications through the accessibility service, which can hang
// on an application that does not answer, so the looks run on the accessibility thread and the
// main thread only ever reads the last finished one: check() never waits.
class Errands {
public:
    // The practice site: one well-known public site whose home page is titled with its name.
    static const QString siteHost;   // "wikipedia.org"
    static const QString sitePhrase; // " and go to wikipedia.org"
    static const QString siteName;   // "wikipedia", the home page's title in lower case
    // Named for the user when no browser opens web addresses.
    static const QString anyBrowser; // "your browser"

    // A browser's page in front: its address, the address's host and the page's title, each in
    // lower case and empty when it cannot be read.
    struct FrontPage {
        QString url;
        QString host;
        QString title;
        bool operator==(const FrontPage&) const = default;
    };
    // What the screen showed at one look.
    struct Look {
        // The front window is a browser's, not private.
        std::optional<FrontPage> page;
        // The front window is the file manager's, showing the Downloads folder.
        bool downloadsShown = false;
        bool operator==(const Look&) const = default;
    };

    // What the checks need of the desktop. `front` runs on the accessibility thread, the others
    // on the main thread.
    struct Desktop {
        // The active window: its desktop entry, title and process; none without one.
        std::function<std::optional<ActiveWindow::Front>()> front;
        // The default applications for web addresses and for folders.
        std::function<std::optional<DesktopEntries::Entry>()> browser;
        std::function<std::optional<DesktopEntries::Entry>()> fileManager;
        // The user's Downloads folder (XDG_DOWNLOAD_DIR).
        std::function<QString()> downloads;
        // Hears of a browser in front whose page can't be read; none: nobody.
        std::shared_ptr<BrowserPage::UnreadableNotice> unreadableBrowsers;
    };
    // This desktop's: the X server's active window, the user's default applications (GIO) and
    // folders.
    static Desktop liveDesktop();

    // Over the accessibility reader `ax` (none: no page is ever read) and `desktop`.
    Errands(std::shared_ptr<AX> ax, Desktop desktop);
    ~Errands();
    Errands(const Errands&) = delete;
    Errands& operator=(const Errands&) = delete;

    // The three requests, "web", "downloads" and "recipe", the first naming the browser that is
    // the default right now. Forgets the answers of earlier looks and starts a new one, so that
    // the step's first checks see the screen as it is. Main thread.
    QList<Onboarding::Errand> all();
    // The default browser's name as the user knows it, shortened ("Chrome", "Edge"); "your
    // browser" when none is set.
    QString browserName() const;

    // Whether the request with that id is done on screen, as of the last finished look of this
    // visit (all()): not looked yet before the first has finished, so that a request already on
    // screen when the step opened is never taken for one seen undone. Starts the next look
    // unless one is under way. Unknown ids: undone once a look finished. Main thread.
    Onboarding::ErrandSeen check(const QString& id);

    // ---- The rules, for any thread ----

    // Whether the request `id` is done on what `look` saw.
    static bool done(const QString& id, const Look& look);
    // A page of a web search engine's results: by its host, by "/search?" in its address, or by
    // "search" in its title.
    static bool isSearch(const FrontPage& page);
    // Whether the desktop file id names a browser whose pages we read.
    static bool isBrowser(const QString& desktopId);
    // Whether a file manager's window title shows the folder named `folderName`: the name alone,
    // or followed by the file manager's own name after a dash.
    static bool titleShowsFolder(const QString& title, const QString& folderName);

    // ---- On the accessibility thread (they block for the service's round trips) ----

    // One look at the screen.
    static Look look(AX& ax, const Desktop& desktop, const QString& fileManagerId,
                     const QString& downloadsName);
    // The page of the front window when it is a browser's (by `front`'s desktop entry); none
    // for any other window, and for a private one.
    // `unreadable`, when given, hears of such a browser whose page can't be read.
    static std::optional<FrontPage> frontPage(AX& ax, const ActiveWindow::Front& front,
                                              BrowserPage::UnreadableNotice* unreadable = nullptr);

private:
    struct State;
    void startLook();

    std::shared_ptr<AX> ax;
    Desktop desktop;
    std::shared_ptr<State> state;
};

} // namespace ixo

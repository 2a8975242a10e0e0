#include "tour/Errands.h"

#include "knowledge/BrowserPage.h"
#include "platform/DefaultApplications.h"
#include "platform/KnownBrowsers.h"
#include "platform/PrivateBrowsing.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace ixo {

const QString Errands::siteHost = QStringLiteral("wikipedia.org");
const QString Errands::sitePhrase = QStringLiteral(" and go to wikipedia.org");
const QString Errands::siteName = QStringLiteral("wikipedia");
const QString Errands::anyBrowser = QStringLiteral("your browser");

namespace {

const QString webId = QStringLiteral("web");
const QString downloadsId = QStringLiteral("downloads");
const QString recipeId = QStringLiteral("recipe");

// Hosts of web search engines' result pages. A fragment ending in a dot matches every country
// domain of its engine.
const QStringList& searchHosts() {
    static const QStringList hosts{
        QStringLiteral("google."),          QStringLiteral("search.yahoo."),
        QStringLiteral("www.bing.com"),     QStringLiteral("duckduckgo.com"),
        QStringLiteral("search.brave.com"), QStringLiteral("www.ecosia.org"),
        QStringLiteral("kagi.com"),
    };
    return hosts;
}

// A window title less the application's name after its last dash ("Lasagne - Mozilla
// Firefox" → "Lasagne").
QString withoutApplication(const QString& title) {
    qsizetype cut = -1;
    for (const QString& dash :
         {QStringLiteral(" - "), QStringLiteral(" \u2014 "), QStringLiteral(" \u2013 ")})
        cut = std::max(cut, title.lastIndexOf(dash));
    return cut < 0 ? title : title.left(cut);
}

} // namespace

struct Errands::State {
    std::mutex mutex;
    // Guarded by the mutex: the last finished look, and whether one runs now.
    std::optional<Look> last;
    bool looking = false;
    // Which visit of the step a look belongs to; a look of an earlier visit is dropped.
    quint64 generation = 0;
    // Main thread: what the looks of this visit compare with.
    QString fileManagerId;
    QString downloadsName;
};

Errands::Errands(std::shared_ptr<AX> reader, Desktop desktopServices)
    : ax(std::move(reader)), desktop(std::move(desktopServices)), state(std::make_shared<State>()) {
}

Errands::~Errands() = default;

Errands::Desktop Errands::liveDesktop() {
    Desktop live;
    // The desktop entries are read once, by the first look: walking the folders at every look
    // would cost more than the look itself.
    struct Entries {
        std::mutex mutex;
        std::optional<QList<DesktopEntries::Entry>> all;
    };
    auto entries = std::make_shared<Entries>();
    live.front = [entries]() -> std::optional<ActiveWindow::Front> {
        QList<DesktopEntries::Entry> known;
        {
            std::lock_guard lock(entries->mutex);
            if (!entries->all) entries->all = DesktopEntries::all();
            known = *entries->all;
        }
        return ActiveWindow::front({}, known);
    };
    live.browser = [] { return DefaultApplications::forScheme(QStringLiteral("https")); };
    live.fileManager = [] {
        return DefaultApplications::forType(QStringLiteral("inode/directory"));
    };
    live.downloads = [] {
        return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    };
    return live;
}

QString Errands::browserName() const {
    const std::optional<DesktopEntries::Entry> browser =
        desktop.browser ? desktop.browser() : std::nullopt;
    const QString name =
        browser ? KnownBrowsers::displayName(browser->id, browser->name) : QString();
    return name.isEmpty() ? anyBrowser : name;
}

QList<Onboarding::Errand> Errands::all() {
    {
        std::lock_guard lock(state->mutex);
        ++state->generation;
        state->last.reset();
        state->looking = false;
    }
    const std::optional<DesktopEntries::Entry> files =
        desktop.fileManager ? desktop.fileManager() : std::nullopt;
    state->fileManagerId = files ? files->id : QString();
    const QString downloads = desktop.downloads ? desktop.downloads() : QString();
    state->downloadsName = downloads.isEmpty() ? QString() : QFileInfo(downloads).fileName();
    startLook();

    QList<Onboarding::Errand> errands;
    errands.append(
        {webId, QStringLiteral("Open ") + browserName() + sitePhrase, QStringLiteral("globe")});
    errands.append({downloadsId, QStringLiteral("Show my Downloads in the file manager"),
                    QStringLiteral("folder")});
    errands.append(
        {recipeId, QStringLiteral("Find me a good lasagne recipe"), QStringLiteral("fork.knife")});
    return errands;
}

Onboarding::ErrandSeen Errands::check(const QString& id) {
    std::optional<Look> last;
    {
        std::lock_guard lock(state->mutex);
        last = state->last;
    }
    startLook();
    if (!last) return Onboarding::ErrandSeen::notLookedYet;
    return done(id, *last) ? Onboarding::ErrandSeen::done : Onboarding::ErrandSeen::undone;
}

void Errands::startLook() {
    if (!ax || !desktop.front) return;
    quint64 generation = 0;
    {
        std::lock_guard lock(state->mutex);
        if (state->looking) return;
        state->looking = true;
        generation = state->generation;
    }
    // The job holds what it reads and the state it answers into, never this object, which may
    // be gone by the time a hung application lets the job end.
    ax->backend().dispatch([ax = ax, desktop = desktop, state = state, generation,
                            fileManagerId = state->fileManagerId,
                            downloadsName = state->downloadsName] {
        const Look seen = look(*ax, desktop, fileManagerId, downloadsName);
        std::lock_guard lock(state->mutex);
        if (state->generation != generation) return;
        state->last = seen;
        state->looking = false;
    });
}

bool Errands::done(const QString& id, const Look& look) {
    if (id == webId) {
        if (!look.page) return false;
        const QString& host = look.page->host;
        // The site itself or any of its subdomains, never a host that merely ends alike
        // ("notwikipedia.org").
        return host == siteHost || host.endsWith(QLatin1Char('.') + siteHost) ||
               look.page->title == siteName;
    }
    if (id == downloadsId) return look.downloadsShown;
    if (id == recipeId) {
        if (!look.page || isSearch(*look.page)) return false;
        static const QString dish = QStringLiteral("lasagn");
        return look.page->url.contains(dish) || look.page->title.contains(dish);
    }
    return false;
}

bool Errands::isSearch(const FrontPage& page) {
    for (const QString& host : searchHosts())
        if (page.host.contains(host)) return true;
    if (page.url.contains(QLatin1String("/search?"))) return true;
    return page.title.contains(QLatin1String("search"));
}

bool Errands::isBrowser(const QString& desktopId) {
    return KnownBrowsers::familyOf(desktopId).has_value();
}

bool Errands::titleShowsFolder(const QString& title, const QString& folderName) {
    if (folderName.isEmpty() || !title.startsWith(folderName)) return false;
    if (title.size() == folderName.size()) return true;
    // The name, then the file manager's own after a dash: "Downloads — Dolphin".
    const QString rest = title.mid(folderName.size());
    for (const QString& dash :
         {QStringLiteral(" - "), QStringLiteral(" \u2014 "), QStringLiteral(" \u2013 ")})
        if (rest.startsWith(dash)) return true;
    return false;
}

Errands::Look Errands::look(AX& ax, const Desktop& desktop, const QString& fileManagerId,
                            const QString& downloadsName) {
    Look seen;
    const std::optional<ActiveWindow::Front> front = desktop.front ? desktop.front() : std::nullopt;
    if (!front) return seen;
    seen.page = frontPage(ax, *front, desktop.unreadableBrowsers.get());
    seen.downloadsShown = !fileManagerId.isEmpty() && front->entryId == fileManagerId &&
                          titleShowsFolder(front->title, downloadsName);
    return seen;
}

std::optional<Errands::FrontPage> Errands::frontPage(AX& ax, const ActiveWindow::Front& front,
                                                     BrowserPage::UnreadableNotice* unreadable) {
    if (!isBrowser(front.entryId)) return std::nullopt;
    // Nothing of a private window is read, not even its title.
    if (PrivateBrowsing::isPrivateWindow(front.title, front.pid)) return std::nullopt;
    std::optional<AX::Application> app;
    std::optional<QString> name;
    if (front.pid > 0 && ax.backend().isAvailable()) {
        app = ax.backend().applicationWithPid(front.pid);
        if (app && app->element) {
            if (const AX::Element window = ax.element(app->element, AX::Attribute::FocusedWindow))
                name = ax.string(window, AX::Attribute::Title);
        }
    }
    // The Chromium family marks a private window in its accessible name alone: a window of it
    // whose name can't be read (a browser started before the switch is not on the bus) can't be
    // checked, and nothing of it is read, its X title included, which the fallback below would
    // use. Whether its pages can be read at all is still told.
    const PrivateBrowsing::Verdict verdict =
        PrivateBrowsing::judge(front.title, name, front.pid, app ? app->executable : QString());
    if (verdict == PrivateBrowsing::Verdict::privateWindow) return std::nullopt;
    const bool readable = verdict == PrivateBrowsing::Verdict::ordinary;
    if (front.pid > 0 && ax.backend().isAvailable()) {
        bool switchedNow = false;
        if (app) {
            // A browser of the Chromium family builds its pages' tree only once asked.
            switchedNow = ax.enableWebAccessibility(*app);
            const auto page = readable ? BrowserPage::read(ax, front.pid, app->name) : std::nullopt;
            if (page) {
                FrontPage read;
                read.url = page->url.toLower();
                read.host = QUrl(page->url).host().toLower();
                read.title = page->title.toLower();
                return read;
            }
        }
        // A browser just asked gets until the next look to build its pages.
        if (unreadable && !switchedNow) unreadable->check(ax, front.pid);
    }
    if (!readable) return std::nullopt;
    // A browser window whose page cannot be read still counts by its title.
    FrontPage titled;
    titled.title = withoutApplication(front.title).toLower();
    return titled;
}

} // namespace ixo

#include "routines/BrowserTabs.h"

#include "base/Text.h"
#include "knowledge/BrowserPage.h"
#include "platform/KnownBrowsers.h"
#include "platform/PrivateBrowsing.h"
#include "platform/ProgramProcesses.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QUrl>

namespace ixo::BrowserTabs {

namespace {

using Attribute = AX::Attribute;

constexpr qsizetype addressLimit = 200;

QCoro::Task<TabCheck> unknownTab() {
    co_return TabCheck{};
}

// The running processes of `bundle`, the lowest process id first (a browser's first process
// is the one that owns its windows).
std::optional<Program> firstProcessOf(const QString& bundle, const ProgramLister& programs) {
    std::optional<Program> first;
    for (const Program& program : programs()) {
        if (QFileInfo(program.executable).fileName() != bundle) continue;
        if (!first || program.pid < first->pid) first = program;
    }
    return first;
}

} // namespace

const QSet<QString>& chromium() {
    static const QSet<QString> programs = KnownBrowsers::programs(KnownBrowsers::Family::chromium);
    return programs;
}

const QSet<QString>& browsers() {
    static const QSet<QString> programs = KnownBrowsers::programs();
    return programs;
}

std::vector<Program> runningPrograms() {
    std::vector<Program> programs;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric || pid <= 0) continue;
        const QString executable = ProgramProcesses::executableOf(pid);
        if (!executable.isEmpty()) programs.push_back({pid, executable});
    }
    return programs;
}

std::optional<QString> programOf(qint64 pid) {
    if (pid <= 0) return std::nullopt;
    const QString name = ProgramProcesses::programName(ProgramProcesses::executableOf(pid));
    if (name.isEmpty()) return std::nullopt;
    return name;
}

int automationStatus(AX& ax, const QString& bundle, bool asks, const ProgramLister& programs) {
    const auto process = firstProcessOf(bundle, programs);
    if (!process) return notRunning;
    AccessibilityBackend& service = ax.backend();
    if (!service.isAvailable()) return mustAsk;
    if (service.assistiveTechnologiesEnabled() == true) return allowed;
    if (!asks) return mustAsk;
    AX::Application app;
    app.pid = process->pid;
    app.executable = process->executable;
    app.name = KnownBrowsers::displayName(bundle);
    ax.enableWebAccessibility(app);
    return service.assistiveTechnologiesEnabled() == true ? allowed : mustAsk;
}

TabCheck readFrontTab(AX& ax, const QString& bundle, qint64 pid, const ProgramLister& programs,
                      BrowserPage::UnreadableNotice* unreadable) {
    const int status = automationStatus(ax, bundle, false, programs);
    if (status == mustAsk) return {TabCheck::Kind::needsPermission, {}};
    if (status != allowed) return {};
    if (pid <= 0) {
        const auto process = firstProcessOf(bundle, programs);
        if (!process) return {};
        pid = process->pid;
    }
    // Told only while that browser is in front with a window of pages (see UnreadableNotice).
    const auto unread = [&] {
        if (unreadable) unreadable->check(ax, pid);
        return TabCheck{};
    };
    const auto app = ax.backend().applicationWithPid(pid);
    if (!app || !app->element) return unread();
    // The window's accessible name and the process tell a private window here; nothing else of
    // it is read.
    const AX::Element window = ax.element(app->element, Attribute::FocusedWindow);
    if (!window) return unread();
    const QString windowTitle = ax.string(window, Attribute::Title).value_or(QString());
    if (PrivateBrowsing::judge({}, windowTitle, pid, app->executable) ==
        PrivateBrowsing::Verdict::privateWindow)
        return TabCheck::of(FrontTab{true, {}, {}});
    const auto page = BrowserPage::read(ax, pid, app->name);
    if (!page) return unread();
    return TabCheck::of(FrontTab{false, page->url, page->title});
}

QCoro::Task<TabCheck> frontTab(std::shared_ptr<AX> ax, QString bundle, qint64 pid,
                               ProgramLister programs,
                               std::shared_ptr<BrowserPage::UnreadableNotice> unreadable) {
    // A plain function, not a coroutine: offMain() gets a job built here (see AX::offMain).
    if (!ax) return unknownTab();
    AX* reader = ax.get();
    return reader->offMain<TabCheck>(
        [ax, bundle, pid, programs, unreadable] {
            return readFrontTab(*ax, bundle, pid, programs, unreadable.get());
        },
        TabCheck{}, readLimit, QStringLiteral("reading a browser's front tab"));
}

std::optional<QString> cleanAddress(const QString& address) {
    const QString trimmed = Text::trimmed(address);
    if (trimmed.isEmpty()) return std::nullopt;
    const QUrl url(trimmed, QUrl::TolerantMode);
    if (!url.isValid()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme.isEmpty()) return std::nullopt;
    QString host = url.host(QUrl::FullyDecoded).toLower();
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !host.isEmpty()) {
        if (host.startsWith(QLatin1String("www."))) host = host.mid(4);
        QString path = url.path(QUrl::FullyDecoded);
        if (path.endsWith(QLatin1Char('/'))) path.chop(1);
        return Text::prefix(host + path, addressLimit);
    }
    return scheme + QLatin1Char(':');
}

} // namespace ixo::BrowserTabs

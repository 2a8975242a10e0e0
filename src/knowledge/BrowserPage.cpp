#include "knowledge/BrowserPage.h"

#include "base/Log.h"
#include "platform/PrivateBrowsing.h"

#include <QFileInfo>
#include <QUrl>

#include <deque>

namespace ixo::BrowserPage {

namespace {

using Attribute = AX::Attribute;

const QString webAreaRole = QStringLiteral("AXWebArea");
const QString windowRole = QStringLiteral("AXWindow");

// A whole read: the front application, the switch, then at most a few hundred elements at
// one second each for an application that stops answering (the backend then skips it).
constexpr Clock::Duration readLimit = seconds(10);

QCoro::Task<std::optional<Page>> noPage() {
    co_return std::nullopt;
}

} // namespace

AX::Element focusedWebArea(const AX& ax, const AX::Element& application) {
    AX::Element outermost;
    AX::Element current = ax.element(application, Attribute::FocusedElement);
    for (int looked = 0; current && looked < parentSteps; ++looked) {
        // An element whose role cannot be read is climbed through.
        const auto role = ax.string(current, Attribute::Role);
        if (role == windowRole) break;
        if (role == webAreaRole) outermost = current;
        current = ax.element(current, Attribute::Parent);
    }
    return outermost;
}

AX::Element webArea(const AX& ax, const AX::Element& root, int budget) {
    if (!root || budget < 1) return nullptr;
    std::deque<AX::Element> queue{root};
    for (int taken = 0; !queue.empty() && taken < budget; ++taken) {
        AX::Element next = std::move(queue.front());
        queue.pop_front();
        if (ax.string(next, Attribute::Role) == webAreaRole) return next;
        if (const auto children = ax.elements(next, Attribute::Children)) {
            for (const AX::Element& child : *children) {
                if (child) queue.push_back(child);
            }
        }
    }
    return nullptr;
}

std::optional<Page> read(const AX& ax, qint64 pid, const QString& appName) {
    // Every request is bounded by the backend's own one-second time-out per call.
    const auto app = ax.backend().applicationWithPid(pid);
    if (!app || !app->element) return std::nullopt;
    const AX::Element window = ax.element(app->element, Attribute::FocusedWindow);
    if (!window) return std::nullopt;
    const QString windowTitle = ax.string(window, Attribute::Title).value_or(QString());
    // Nothing of a private window is read, whichever way it is asked for; nor of a window that
    // can't be checked (the Chromium family marks a private window in its name alone).
    if (!PrivateBrowsing::mayRead({}, windowTitle, pid, app->executable)) return std::nullopt;

    AX::Element area = focusedWebArea(ax, app->element);
    if (!area) area = webArea(ax, window, searchBudget);
    if (!area) return std::nullopt;

    const auto address = ax.string(area, Attribute::URL);
    if (!address) return std::nullopt;
    const QUrl url(*address);
    if (!url.isValid() || url.isRelative()) return std::nullopt;

    QString title = ax.string(area, Attribute::Title).value_or(QString());
    if (title.isEmpty()) {
        title = windowTitle;
        if (!appName.isEmpty()) {
            const qsizetype suffix = title.indexOf(QStringLiteral(" - ") + appName);
            if (suffix >= 0) title = title.left(suffix);
        }
    }
    return Page{url.toString(QUrl::FullyEncoded), title};
}

QString restartSentence(const QString& browser, bool chromiumFamily) {
    QString sentence = QStringLiteral("Ixo can't read the pages in ") + browser +
                       QStringLiteral(". Restart ") + browser +
                       QStringLiteral(" so that Ixo can read them");
    if (chromiumFamily)
        sentence += QStringLiteral("; if it still can't, start ") + browser +
                    QStringLiteral(" with the option --force-renderer-accessibility");
    return sentence + QLatin1Char('.');
}

UnreadableNotice::UnreadableNotice(Tell tell) : tell(std::move(tell)) {}

std::optional<QString> UnreadableNotice::check(const AX& ax, qint64 pid, const QString& browser,
                                               bool chromiumFamily) {
    // With the switch off no browser shows its pages, and a restart would not change that.
    if (ax.backend().assistiveTechnologiesEnabled() != true) return std::nullopt;
    const Exposure shown = exposure(ax, pid);
    if (shown == Exposure::pages) return std::nullopt;
    const QString sentence = restartSentence(browser, chromiumFamily);
    {
        std::lock_guard lock(mutex);
        if (told.contains(pid)) return sentence;
        told.insert(pid);
    }
    Log::info(QStringLiteral("Browser pages: "), Log::Private(browser),
              QStringLiteral(" (pid ") + QString::number(pid) +
                  (shown == Exposure::offTheBus
                       ? QStringLiteral(") is not on the accessibility bus; told to restart it")
                       : QStringLiteral(") shows no page on the accessibility bus; told to "
                                        "restart it")));
    if (tell) tell(sentence);
    return sentence;
}

Exposure exposure(const AX& ax, qint64 pid) {
    const auto app = ax.backend().applicationWithPid(pid);
    if (!app || !app->element) return Exposure::offTheBus;
    const AX::Element window = ax.element(app->element, Attribute::FocusedWindow);
    if (!window) return Exposure::noPage;
    if (focusedWebArea(ax, app->element) || webArea(ax, window, searchBudget))
        return Exposure::pages;
    return Exposure::noPage;
}

std::optional<Page> readFront(AX& ax, UnreadableNotice* unreadable) {
    AccessibilityBackend& service = ax.backend();
    if (!service.isAvailable()) return std::nullopt;
    const auto app = service.frontApplication();
    if (!app || !AX::isBrowser(*app)) return std::nullopt;
    // A browser that has just been asked gets until the next read to build its pages.
    const bool switchedNow = ax.enableWebAccessibility(*app);
    std::optional<Page> page = read(ax, app->pid, app->name);
    if (!page && unreadable && !switchedNow)
        unreadable->check(ax, app->pid,
                          app->name.isEmpty() ? QFileInfo(app->executable).fileName() : app->name,
                          PrivateBrowsing::marksInNameOnly(app->executable));
    return page;
}

QCoro::Task<std::optional<Page>> front(std::shared_ptr<AX> ax,
                                       std::shared_ptr<UnreadableNotice> unreadable) {
    // A plain function, not a coroutine: offMain() gets a job built here (see AX::offMain).
    // The job holds the reader until it has run.
    if (!ax) return noPage();
    AX* reader = ax.get();
    return reader->offMain<std::optional<Page>>(
        [ax, unreadable] { return readFront(*ax, unreadable.get()); }, std::nullopt, readLimit,
        QStringLiteral("reading the front browser page"));
}

} // namespace ixo::BrowserPage

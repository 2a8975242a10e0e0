#include "knowledge/BrowserPage.h"

#include "base/Log.h"
#include "platform/ActiveWindow.h"
#include "platform/KnownBrowsers.h"
#include "platform/PrivateBrowsing.h"
#include "platform/ProgramProcesses.h"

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

QCoro::Task<Reading> nothingRead() {
    co_return Reading{};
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
        if (ax.string(next, Attribute::Role) == webAreaRole) {
            // A tab behind the front one keeps its page in the tree, off screen; a page whose
            // state can't be read is taken.
            if (ax.showing(next) != false) return next;
            continue;
        }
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

QString unreadableSentence(const QString& program, bool switchOn) {
    const QString file = ProgramProcesses::programName(program);
    const QString browser = KnownBrowsers::displayName(file);
    const QString cannot = QStringLiteral("Ixo can't read the pages in ") + browser;
    if (!switchOn)
        return cannot + QStringLiteral(" while the desktop's assistive technologies are off. "
                                       "Turn them on in the desktop's Accessibility settings.");
    if (PrivateBrowsing::marksInNameOnly(file))
        return cannot + QStringLiteral(". Quit ") + browser +
               QStringLiteral(" and start it again with the option "
                              "--force-renderer-accessibility.");
    return cannot + QStringLiteral(". Restart ") + browser +
           QStringLiteral(" so that Ixo can read them.");
}

FrontWindowReader desktopFrontWindow() {
    return []() -> std::optional<FrontWindow> {
        // The desktop entries would only name the application, which the program does here.
        const std::optional<ActiveWindow::Front> active =
            ActiveWindow::front({}, QList<DesktopEntries::Entry>{});
        if (!active) return std::nullopt;
        FrontWindow window;
        window.pid = active->pid;
        if (active->pid > 0) window.executable = ProgramProcesses::executableOf(active->pid);
        window.pageWindow = KnownBrowsers::isPageWindow(active->role, active->normal);
        return window;
    };
}

UnreadableNotice::UnreadableNotice(Tell tell, FrontWindowReader front)
    : tell(std::move(tell)), front(std::move(front)) {}

std::optional<QString> UnreadableNotice::check(AX& ax, qint64 pid) {
    // Only a browser that is in front with a window of pages is one whose pages the user
    // expects to be read: not one the user has just left, nor its Library or a dialog.
    const auto inFront = [&]() -> std::optional<FrontWindow> {
        std::optional<FrontWindow> seen = front ? front() : std::nullopt;
        if (!seen || seen->pid <= 0 || (pid > 0 && seen->pid != pid) || !seen->pageWindow)
            return std::nullopt;
        if (!AX::isBrowserProgram(ProgramProcesses::programName(seen->executable)))
            return std::nullopt;
        return seen;
    };
    const std::optional<FrontWindow> seen = inFront();
    if (!seen) return std::nullopt;
    AccessibilityBackend& service = ax.backend();
    const std::optional<AX::Application> onBus = service.applicationWithPid(seen->pid);
    bool switchOn = service.assistiveTechnologiesEnabled() == true;
    if (!switchOn) {
        // A browser that is not on the bus was never asked: the switch is asked for now, and
        // the browser gets until the next read to show its pages.
        AX::Application app = onBus.value_or(AX::Application{});
        app.pid = seen->pid;
        app.executable = seen->executable;
        if (ax.enableWebAccessibility(app)) return std::nullopt;
    }
    const Exposure shown = exposure(ax, seen->pid);
    if (shown == Exposure::pages) return std::nullopt;
    const QString sentence = unreadableSentence(seen->executable, switchOn);
    {
        std::lock_guard lock(mutex);
        if (told.value(seen->pid) == sentence) return sentence;
    }
    // Told only of what is still so now: the user may have left the browser, or its page may
    // have come, while the pages were looked for.
    const std::optional<FrontWindow> again = inFront();
    if (!again || again->pid != seen->pid || exposure(ax, seen->pid) == Exposure::pages)
        return std::nullopt;
    {
        std::lock_guard lock(mutex);
        if (told.value(seen->pid) == sentence) return sentence;
        told.insert(seen->pid, sentence);
    }
    const QString browser =
        KnownBrowsers::displayName(ProgramProcesses::programName(seen->executable));
    QString why = shown == Exposure::offTheBus
                      ? QStringLiteral(" is not on the accessibility bus")
                      : QStringLiteral(" shows no page on the accessibility bus");
    why += switchOn ? QStringLiteral("; told the user how to make it show them")
                    : QStringLiteral(" with the switch off; told the user to turn it on");
    Log::info(QStringLiteral("Browser pages: "), Log::Private(browser),
              QStringLiteral(" (pid ") + QString::number(seen->pid) + QLatin1Char(')') + why);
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

Reading readFront(AX& ax, UnreadableNotice* unreadable) {
    Reading reading;
    AccessibilityBackend& service = ax.backend();
    if (!service.isAvailable()) return reading;
    const auto app = service.frontApplication();
    if (!app || !AX::isBrowser(*app)) {
        // A browser that is not on the bus is never the service's front application; the
        // desktop's window in front tells of it.
        if (unreadable) reading.unreadable = unreadable->check(ax).value_or(QString());
        return reading;
    }
    // A browser that has just been asked gets until the next read to build its pages.
    const bool switchedNow = ax.enableWebAccessibility(*app);
    reading.page = read(ax, app->pid, app->name);
    if (!reading.page && unreadable && !switchedNow)
        reading.unreadable = unreadable->check(ax, app->pid).value_or(QString());
    return reading;
}

QCoro::Task<std::optional<Page>> front(std::shared_ptr<AX> ax) {
    // A plain function, not a coroutine: offMain() gets a job built here (see AX::offMain).
    // The job holds the reader until it has run.
    if (!ax) return noPage();
    AX* reader = ax.get();
    return reader->offMain<std::optional<Page>>([ax] { return readFront(*ax).page; }, std::nullopt,
                                                readLimit,
                                                QStringLiteral("reading the front browser page"));
}

QCoro::Task<Reading> look(std::shared_ptr<AX> ax, std::shared_ptr<UnreadableNotice> unreadable) {
    // As front().
    if (!ax) return nothingRead();
    AX* reader = ax.get();
    return reader->offMain<Reading>([ax, unreadable] { return readFront(*ax, unreadable.get()); },
                                    Reading{}, readLimit,
                                    QStringLiteral("reading the front browser page"));
}

} // namespace ixo::BrowserPage

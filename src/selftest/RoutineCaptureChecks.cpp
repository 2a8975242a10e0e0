// The routines self-test's capture checks: the real watcher, over the desktop's own services,
// hears a click, typing, a shortcut and Return that are posted as the user's hand would post
// them (an XTest connection of its own, outside the ledger of the program's posted events), on
// the desktop's calculator.
#include "selftest/RoutineCaptureChecks.h"
#include "selftest/RoutineSelfTest.h"

#include "accessibility/AX.h"
#include "agent/LocalTools.h"
#include "base/Async.h"
#include "base/Clock.h"
#include "base/Worker.h"
#include "platform/AtspiBackend.h"
#include "platform/DesktopEntries.h"
#include "platform/DesktopSnapshot.h"
#include "platform/DesktopWindows.h"
#include "platform/InputPoster.h"
#include "platform/KeyEventSource.h"
#include "platform/PermissionProbes.h"
#include "platform/PostedEventLedger.h"
#include "platform/X11InputPoster.h"
#include "platform/X11InputWatch.h"
#include "routines/ActivityLog.h"
#include "routines/BrowserTabs.h"
#include "routines/RoutineWatcher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <algorithm>
#include <tuple>
#include <utility>

namespace ixo::RoutineSelfTest {

namespace {

using Kind = ActivityEvent::Kind;

// How deep the search for the button goes below the window.
constexpr int maxDepth = 7;

bool sameText(const std::optional<AccessibilityBackend::Value>& value, const QString& text) {
    if (!value) return false;
    const QString* held = std::get_if<QString>(&*value);
    return held && *held == text;
}

AccessibilityBackend::Element elementOf(const std::optional<AccessibilityBackend::Value>& value) {
    if (!value) return nullptr;
    const AccessibilityBackend::Element* held = std::get_if<AccessibilityBackend::Element>(&*value);
    return held ? *held : nullptr;
}

AccessibilityBackend::Element search(AccessibilityBackend& backend,
                                     const AccessibilityBackend::Element& element,
                                     const QString& label, int depth) {
    if (!element || depth > maxDepth) return nullptr;
    using A = AccessibilityBackend::Attribute;
    const auto read = backend.attributes(element, {A::Role, A::Description, A::Title});
    if (read && read->size() == 3 && sameText((*read)[0], QStringLiteral("AXButton")) &&
        (sameText((*read)[1], label) || sameText((*read)[2], label)))
        return element;
    const auto children = backend.attribute(element, A::Children);
    if (!children) return nullptr;
    const auto* list = std::get_if<std::vector<AccessibilityBackend::Element>>(&*children);
    if (!list) return nullptr;
    for (const AccessibilityBackend::Element& child : *list)
        if (auto found = search(backend, child, label, depth + 1)) return found;
    return nullptr;
}

// The calculator the desktop offers: the first visible application entry of the category.
std::optional<DesktopEntries::Entry> desktopCalculator() {
    for (const DesktopEntries::Entry& entry : DesktopEntries::all())
        if (entry.isVisibleApplication() &&
            entry.categories.contains(QStringLiteral("Calculator")) &&
            !DesktopEntries::commandLine(entry).isEmpty())
            return entry;
    return std::nullopt;
}

std::vector<qint64> runningPids(const QString& program) {
    std::vector<qint64> pids;
    if (program.isEmpty()) return pids;
    for (const BrowserTabs::Program& running : BrowserTabs::runningPrograms())
        if (QFileInfo(running.executable).fileName() == program) pids.push_back(running.pid);
    return pids;
}

QCoro::Task<void> pause(double secondsLong) {
    const bool slept = co_await sleepFor(seconds(secondsLong));
    (void)slept;
}

// Every day file's lines without their time stamps, one after the other.
QString rawText(const QString& folder) {
    QString text;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : file.readAll().split('\n'))
            text += withoutTime(line) + QLatin1Char('\n');
    }
    return text;
}

QString tabLine(const QString& bundle, const BrowserTabs::TabCheck& check) {
    using TabKind = BrowserTabs::TabCheck::Kind;
    switch (check.kind) {
    case TabKind::needsPermission:
        return QStringLiteral("  ") + bundle +
               QStringLiteral(": Ixo needs permission to ask, so nothing there is noted yet");
    case TabKind::unknown:
        return QStringLiteral("  ") + bundle +
               QStringLiteral(": couldn't tell, so nothing there is noted");
    case TabKind::tab:
        break;
    }
    return QStringLiteral("  ") + bundle + QStringLiteral(": front window is ") +
           (check.tab.isPrivate ? QStringLiteral("private") : QStringLiteral("not private")) +
           QStringLiteral(", address ") +
           (check.tab.url.isEmpty() ? QStringLiteral("missing") : QStringLiteral("read"));
}

} // namespace

QString withoutTime(const QByteArray& line) {
    const QJsonDocument document = QJsonDocument::fromJson(line);
    // What isn't one of the watcher's lines is read whole: nothing of it may hide.
    if (!document.isObject()) return QString::fromUtf8(line);
    QJsonObject object = document.object();
    object.remove(QStringLiteral("at"));
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

std::optional<QPointF> findButton(AccessibilityBackend& backend, qint64 pid, const QString& label) {
    using A = AccessibilityBackend::Attribute;
    const std::optional<AccessibilityBackend::Application> app = backend.applicationWithPid(pid);
    if (!app || !app->element) return std::nullopt;
    AccessibilityBackend::Element window =
        elementOf(backend.attribute(app->element, A::FocusedWindow));
    if (!window) {
        const auto windows = backend.attribute(app->element, A::Windows);
        const auto* list =
            windows ? std::get_if<std::vector<AccessibilityBackend::Element>>(&*windows) : nullptr;
        if (list && !list->empty()) window = list->front();
    }
    if (!window) return std::nullopt;
    const AccessibilityBackend::Element button = search(backend, window, label, 0);
    if (!button) return std::nullopt;
    const auto frame = backend.attribute(button, A::Frame);
    const QRectF* rect = frame ? std::get_if<QRectF>(&*frame) : nullptr;
    if (!rect) return QPointF();
    return rect->center();
}

QCoro::Task<void> checkCapture(CheckPrinter& out, CaptureDesktop desktop, QString temporary) {
    if (!desktop.accessibilityGranted || !desktop.accessibilityGranted()) {
        out.check(false, QStringLiteral("capture needs Accessibility: turn on the desktop's "
                                        "accessibility support"));
        co_return;
    }
    const QString folder =
        QDir(temporary).filePath(QStringLiteral("ixo-routine-capture-") +
                                 QUuid::createUuid().toString(QUuid::WithoutBraces).left(6));
    auto log = std::make_shared<ActivityLog>(folder, &CalendarContext::system);
    RoutineWatcher::Parts parts = desktop.watcher;
    parts.log = log;
    RoutineWatcher watcher(std::move(parts));

    const std::optional<DesktopEntries::Entry> calculator = desktopCalculator();
    const QString program =
        calculator ? QFileInfo(DesktopEntries::commandLine(*calculator).first()).fileName()
                   : QString();
    // Calculators running before the run, on this desktop or another session's: the run ends
    // only the one it started.
    const std::vector<qint64> earlier = runningPids(program);
    const auto startedHere = [&earlier](qint64 pid) {
        return std::find(earlier.begin(), earlier.end(), pid) == earlier.end();
    };
    const std::optional<DesktopWindow> before =
        desktop.windows ? desktop.windows->front() : std::nullopt;

    watcher.start();
    if (calculator && desktop.launch) {
        // Its outcome shows as the button found or not.
        const DesktopEntries::Entry entry = *calculator;
        QCoro::Task<LocalTools::ShellOutput> launching = desktop.launch(entry);
        const LocalTools::ShellOutput launched = co_await std::move(launching);
        (void)launched;
    }
    // A calculator starting on a busy desktop can take a while to show on the accessibility
    // bus and to be put in front: look again every half second for a while before giving up.
    const double giveUp = Clock::monotonicSeconds() + 20;
    qint64 pid = 0;
    std::optional<QPointF> point;
    bool inFront = false;
    do {
        co_await pause(0.5);
        if (!desktop.ax) break;
        // The calculator this run started first, then those that ran before it: only one on
        // this desktop's accessibility bus shows its button. Found again each time: the window
        // manager may still move the window.
        std::vector<qint64> pids = runningPids(program);
        std::stable_partition(pids.begin(), pids.end(), startedHere);
        std::function<std::pair<qint64, std::optional<QPointF>>()> job = [ax = desktop.ax, pids] {
            for (const qint64 candidate : pids)
                if (std::optional<QPointF> found =
                        findButton(ax->backend(), candidate, QStringLiteral("7")))
                    return std::make_pair(candidate, found);
            return std::make_pair(qint64(0), std::optional<QPointF>());
        };
        QCoro::Task<std::pair<qint64, std::optional<QPointF>>> finding =
            desktop.ax->offMain<std::pair<qint64, std::optional<QPointF>>>(
                job, {qint64(0), std::nullopt}, seconds(10),
                QStringLiteral("the calculator's 7 button"));
        std::tie(pid, point) = co_await std::move(finding);
        if (!point) continue;
        // The user's own input goes wherever the pointer and the keyboard are: nothing is
        // posted unless the calculator is the active window and its 7 is what lies under the
        // point.
        const std::optional<DesktopWindow> active =
            desktop.windows ? desktop.windows->front() : std::nullopt;
        AX::Located under;
        if (active && active->pid == pid) {
            QCoro::Task<AX::Located> locating = desktop.ax->locateAsync(*point, seconds(5));
            under = co_await std::move(locating);
        }
        inFront = active && active->pid == pid && under.pid == pid && under.info &&
                  under.info->label == QStringLiteral("7");
    } while (!inFront && calculator && Clock::monotonicSeconds() < giveUp);
    if (!point) {
        out.check(false, QStringLiteral("Calculator's 7 button can be found"));
        watcher.stop();
        co_return;
    }
    if (!inFront || !desktop.poster) {
        out.check(false, QStringLiteral("Calculator isn't in front"));
        watcher.stop();
        co_return;
    }

    InputPoster& hand = *desktop.poster;
    hand.button(InputPoster::leftButton, true, *point, {});
    hand.button(InputPoster::leftButton, false, *point, {});
    co_await pause(0.6);
    hand.text(QStringLiteral("secret 42"), {});
    co_await pause(0.4);
    hand.key(Keysym::ofCodePoint(U'c'), true, InputPoster::Modifier::super);
    hand.key(Keysym::ofCodePoint(U'c'), false, InputPoster::Modifier::super);
    co_await pause(0.3);
    hand.key(Keysym::returnKey, true, {});
    hand.key(Keysym::returnKey, false, {});
    co_await pause(1.5);

    watcher.stop();
    if (startedHere(pid) && desktop.terminate) desktop.terminate(pid);
    if (before && desktop.windows) desktop.windows->activate(*before);
    co_await pause(0.3);

    QCoro::Task<std::vector<ActivityEvent>> reading = log->eventsAsync(Clock::distantPast());
    const std::vector<ActivityEvent> events = co_await std::move(reading);
    QStringList lines;
    for (const ActivityEvent& e : events)
        lines << QStringLiteral("    ") + e.line();
    out.say(QStringLiteral("Recorded:\n") + lines.join(QLatin1Char('\n')));
    const QString raw = rawText(folder);

    const auto any = [&](const std::function<bool(const ActivityEvent&)>& match) {
        return std::any_of(events.begin(), events.end(), match);
    };
    out.check(
        any([&](const ActivityEvent& e) { return e.kind == Kind::App && e.bundle == program; }),
        QStringLiteral("switching to Calculator is recorded"));
    out.check(any([](const ActivityEvent& e) {
                  return e.kind == Kind::Click && e.label == QStringLiteral("7");
              }),
              QStringLiteral("the click on \u201C7\u201D is recorded by its label"));
    out.check(any([](const ActivityEvent& e) { return e.kind == Kind::Typed; }),
              QStringLiteral("typing is noted"));
    out.check(any([](const ActivityEvent& e) {
                  return e.kind == Kind::Key && e.label == QStringLiteral("\u2318C");
              }),
              QStringLiteral("the shortcut is recorded"));
    out.check(any([](const ActivityEvent& e) { return e.kind == Kind::Submit; }),
              QStringLiteral("Return is recorded"));
    out.check(!raw.contains(QStringLiteral("secret")) && !raw.contains(QStringLiteral("42")),
              QStringLiteral("what was typed is nowhere in the log"));

    QCoro::Task<void> deleting = log->deleteAllAsync();
    co_await std::move(deleting);

    QStringList browsers(BrowserTabs::browsers().begin(), BrowserTabs::browsers().end());
    browsers.sort();
    for (const QString& bundle : browsers) {
        if (runningPids(bundle).empty() || !desktop.ax) continue;
        QCoro::Task<BrowserTabs::TabCheck> asking = BrowserTabs::frontTab(desktop.ax, bundle, 0);
        const BrowserTabs::TabCheck check = co_await std::move(asking);
        out.say(tabLine(bundle, check));
    }
}

CaptureDesktop CaptureDesktop::system(std::shared_ptr<Worker> accessibilityWorker,
                                      std::shared_ptr<Worker> desktopWorker) {
    CaptureDesktop desktop;
    auto probes = makeDesktopPermissionProbes();
    desktop.accessibilityGranted = [probes] { return probes && probes->accessibilityEnabled(); };
    desktop.ax = std::make_shared<AX>(std::make_shared<AtspiBackend>(accessibilityWorker));
    desktop.windows = makeDesktopWindows();
    desktop.poster = makeDesktopInputPoster(nullptr);
    desktop.launch = LocalTools::desktop(nullptr).launchApplication;
    desktop.terminate = [](qint64 pid) {
        const QStringList arguments{QStringLiteral("-TERM"), QString::number(pid)};
        // Asked, not awaited: the calculator closes in its own time.
        QCoro::Task<LocalTools::ShellOutput> asked =
            LocalTools::shell(QStringLiteral("kill"), arguments, 5);
        (void)asked;
    };
    auto ledger = std::make_shared<PostedEventLedger>();
    desktop.watcher.pointer = makeDesktopPointerWatch(ledger);
    desktop.watcher.keys = makeDesktopKeyEventSource();
    desktop.watcher.ledger = ledger;
    desktop.watcher.desktop = makeDesktopSnapshot(desktopWorker);
    desktop.watcher.ax = desktop.ax;
    return desktop;
}

} // namespace ixo::RoutineSelfTest

#include "routines/RoutineWatcher.h"

#include "base/Log.h"
#include "base/Text.h"
#include "platform/KnownBrowsers.h"
#include "platform/PrivateBrowsing.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace ixo {

using BrowserTabs::TabCheck;

namespace {

std::optional<QString> nonEmpty(const std::optional<QString>& text) {
    if (!text || text->isEmpty()) return std::nullopt;
    return text;
}

std::optional<QString> cut(const std::optional<QString>& text, qsizetype limit) {
    if (!text) return std::nullopt;
    return Text::prefix(*text, limit);
}

bool isBrowser(const QString& bundle) {
    return BrowserTabs::browsers().contains(bundle) || AX::isBrowserProgram(bundle);
}

} // namespace

RoutineWatcher::RoutineWatcher(Parts given, QObject* parent)
    : QObject(parent), parts(std::move(given)) {
    if (!parts.ownPid) parts.ownPid = QCoreApplication::applicationPid();
    if (parts.ownBundle.isEmpty())
        parts.ownBundle = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    if (!parts.programOf) parts.programOf = BrowserTabs::programOf;
    if (!parts.frontTab) {
        parts.frontTab = [ax = parts.ax, unreadable = parts.unreadableBrowsers](QString bundle,
                                                                                qint64 pid) {
            return BrowserTabs::frontTab(ax, std::move(bundle), pid, BrowserTabs::runningPrograms,
                                         unreadable);
        };
    }
    if (parts.desktop) frontWatch = parts.desktop->onRefreshed([this] { frontChanged(); });
}

RoutineWatcher::~RoutineWatcher() {
    if (running && parts.pointer) parts.pointer->stop();
    frontWatch.reset();
}

void RoutineWatcher::setIgnored(std::function<QSet<QString>()> given) {
    ignored = given ? std::move(given) : [] { return QSet<QString>(); };
}

void RoutineWatcher::setOnNeedsPermission(std::function<void(const QString&)> callback) {
    onNeedsPermission = std::move(callback);
}

// ---- Starting and stopping ---------------------------------------------------------------------

void RoutineWatcher::start() {
    if (running) return;
    running = true;
    ++run;
    notedTyping = false;
    if (parts.pointer) {
        const bool watching =
            parts.pointer->start([self = QPointer<RoutineWatcher>(this)](const InputEvent& event) {
                if (self) self->mouseDown(event);
            });
        if (!watching)
            Log::info(QStringLiteral("Routine watcher: the mouse cannot be watched: ") +
                      parts.pointer->unavailableReason());
    }
    if (parts.keys) {
        keyWatch = parts.keys->watch([self = QPointer<RoutineWatcher>(this)](const KeyEvent& key) {
            if (self) self->keyDown(key);
        });
        if (!keyWatch)
            Log::info(QStringLiteral("Routine watcher: the keyboard cannot be watched: ") +
                      parts.keys->unavailableReason());
    }
    // The app already in front is noted at once.
    front.reset();
    lastFront.reset();
    frontChanged();
    Log::info(QStringLiteral("Routine watcher started"));
}

void RoutineWatcher::stop() {
    if (!running) return;
    running = false;
    if (parts.pointer) parts.pointer->stop();
    keyWatch.reset();
    for (WorkItem& item : followUps)
        item.cancel();
    followUps.clear();
    checking.clear();
    held.clear();
    pages.clear();
    notedTyping = false;
    Log::info(QStringLiteral("Routine watcher stopped"));
}

bool RoutineWatcher::isOwn(qint64 pid, const QString& bundle) const {
    return (pid && pid == parts.ownPid) || bundle == parts.ownBundle;
}

// ---- The three inputs --------------------------------------------------------------------------

void RoutineWatcher::mouseDown(const InputEvent& event) {
    if (!running || event.kind != InputEvent::Kind::mouseDown || event.ours) return;
    // Left and right buttons; the middle one pastes and the others page back and forth.
    if (event.button != 1 && event.button != 3) return;
    notedTyping = false;
    const QDateTime at = Clock::now();
    lookUp(event.location, [this, at](const AX::Located& found) {
        if (!found.info) return;
        const AXInfo& info = *found.info;
        if (info.secure || isOwn(found.pid, info.bundleID.value_or(QString()))) return;
        const auto bundle = nonEmpty(info.bundleID);
        if (!bundle || !info.label) return;
        const QString label = Text::trimmed(*info.label);
        if (label.isEmpty()) return;
        const auto window = nonEmpty(info.window);
        if (window) windows.insert(*bundle, *window);
        if (found.pid && isBrowser(*bundle)) browserPids.insert(*bundle, found.pid);

        ActivityEvent click;
        click.at = at;
        click.kind = ActivityEvent::Kind::Click;
        click.app = nonEmpty(info.app).value_or(*bundle);
        click.bundle = *bundle;
        click.window = cut(window, titleLimit);
        click.role = AX::friendlyRole(info.role);
        click.label = Text::prefix(label, labelLimit);
        record(std::move(click));
    });
}

void RoutineWatcher::keyDown(const KeyEvent& event) {
    if (!running || event.kind != KeyEvent::Kind::press || isModifier(event.key)) return;
    // The program's own keys come back from the virtual keyboard it posts through.
    if (event.synthetic && parts.ledger &&
        parts.ledger->claim(keyCursor, PostedEventLedger::Kind::keyPress, event.code))
        return;
    if (!front || front->bundle.isEmpty() || isOwn(front->pid, front->bundle)) return;
    const FrontApp app = *front;
    const auto seen = windows.constFind(app.bundle);
    const std::optional<QString> window =
        seen == windows.constEnd() ? std::nullopt : std::optional<QString>(*seen);

    using Class = KeyEvent::Class;
    ActivityEvent made;
    made.at = Clock::now();
    made.app = app.app;
    made.bundle = app.bundle;
    if (event.modifiers & (Modifier::control | Modifier::command)) {
        notedTyping = false;
        made.kind = ActivityEvent::Kind::Key;
        made.label = shortcut(event.modifiers, event.shortcutName);
        made.window = window;
        record(std::move(made));
        return;
    }
    switch (event.keyClass) {
    case Class::enter:
        notedTyping = false;
        made.kind = ActivityEvent::Kind::Submit;
        made.window = window;
        record(std::move(made));
        return;
    case Class::tab:
        notedTyping = false;
        return;
    case Class::characters:
        break;
    default:
        // Deleting, Escape and moving about keep the typing run going.
        return;
    }
    if (notedTyping) return;
    notedTyping = true;
    lookUp(std::nullopt, [this, made = std::move(made), window](const AX::Located& found) mutable {
        if (!found.info || found.info->secure) return;
        if (found.pid && found.pid == parts.ownPid) return;
        const AXInfo& info = *found.info;
        made.kind = ActivityEvent::Kind::Typed;
        if (info.isTextInput()) {
            made.role = AX::friendlyRole(info.role);
            if (info.label)
                made.label = nonEmpty(Text::prefix(Text::trimmed(*info.label), labelLimit));
        } else {
            made.role = QStringLiteral("the window");
        }
        made.window = cut(nonEmpty(info.window) ? info.window : window, titleLimit);
        record(std::move(made));
    });
}

void RoutineWatcher::frontChanged() {
    if (!running || !parts.desktop) return;
    const auto now = parts.desktop->current().front;
    if (!now) {
        front.reset();
        lastFront.reset();
        return;
    }
    // Another look with the same app in front (a title or a desktop entry changed).
    if (lastFront && lastFront->pid == now->pid && lastFront->application == now->application) {
        const auto title = nonEmpty(Text::trimmed(now->title));
        if (front && title && !front->bundle.isEmpty())
            windows.insert(front->bundle, Text::prefix(*title, titleLimit));
        lastFront = now;
        return;
    }
    lastFront = now;
    appActivated(*now);
}

void RoutineWatcher::appActivated(const DesktopSnapshot::Front& shown) {
    const QString bundle = parts.programOf(shown.pid).value_or(QString());
    const QString app = shown.application.isEmpty() ? bundle : shown.application;
    front = FrontApp{shown.pid, app, bundle};
    if (bundle.isEmpty() || isOwn(shown.pid, bundle)) return;
    notedTyping = false;
    if (isBrowser(bundle) && shown.pid) browserPids.insert(bundle, shown.pid);
    // The window manager names the active window with it: no look-up needed.
    const auto title = nonEmpty(Text::prefix(Text::trimmed(shown.title), titleLimit));
    if (title) windows.insert(bundle, *title);

    ActivityEvent switched;
    switched.at = Clock::now();
    switched.kind = ActivityEvent::Kind::App;
    switched.app = app;
    switched.bundle = bundle;
    switched.window = title;
    record(std::move(switched));
}

// ---- The gate before the log -------------------------------------------------------------------

void RoutineWatcher::record(ActivityEvent event) {
    if (!running || !parts.log) return;
    if (ignored().contains(event.bundle)) return;
    if (event.bundle == parts.ownBundle) return;
    if (event.window && PrivateBrowsing::titleMarksPrivate(*event.window)) return;
    if (!isBrowser(event.bundle)) {
        parts.log->append(std::move(event));
        return;
    }
    const QString bundle = event.bundle;
    if (held.size() < maxHeld) held.push_back(std::move(event));
    check(bundle);
    followUp(bundle);
}

// ---- Browsers ----------------------------------------------------------------------------------

void RoutineWatcher::followUp(const QString& bundle) {
    if (const auto it = followUps.find(bundle); it != followUps.end()) it->cancel();
    followUps.insert(bundle,
                     WorkItem::after(this, followUpDelay, [this, bundle] { check(bundle); }));
}

void RoutineWatcher::check(const QString& bundle) {
    if (!running || checking.contains(bundle)) return;
    checking.insert(bundle);
    checkTask(this, parts.frontTab, bundle, browserPids.value(bundle), Clock::now(), run);
}

QCoro::Task<void> RoutineWatcher::checkTask(QPointer<RoutineWatcher> self, FrontTabReader reader,
                                            QString bundle, qint64 pid, QDateTime asked,
                                            std::uint64_t run) {
    // Named: GCC 12 destroys temporaries of a co_await expression twice.
    QCoro::Task<TabCheck> reading = reader(bundle, pid);
    const TabCheck result = co_await std::move(reading);
    if (!self) co_return;
    self->checked(bundle, result, asked, run);
}

void RoutineWatcher::checked(const QString& bundle, const TabCheck& result, const QDateTime& asked,
                             std::uint64_t answeredRun) {
    // A check of an earlier run: its browser state is gone already.
    if (answeredRun != run) return;
    checking.remove(bundle);
    settle(bundle, result, asked);
    if (!running) return;
    for (const ActivityEvent& event : held) {
        if (event.bundle == bundle) {
            check(bundle);
            return;
        }
    }
}

void RoutineWatcher::settle(const QString& bundle, const TabCheck& result, const QDateTime& asked) {
    if (!running) return;
    std::vector<ActivityEvent> taken;
    std::vector<ActivityEvent> kept;
    for (ActivityEvent& event : held) {
        if (event.bundle == bundle && event.at <= asked)
            taken.push_back(std::move(event));
        else
            kept.push_back(std::move(event));
    }
    held = std::move(kept);

    const bool readable = result.kind == TabCheck::Kind::tab && !result.tab.isPrivate &&
                          !PrivateBrowsing::titleMarksPrivate(result.tab.title);
    if (!readable) {
        pages.remove(bundle);
        if (result.kind == TabCheck::Kind::needsPermission && onNeedsPermission)
            onNeedsPermission(bundle);
        return;
    }
    QString app = KnownBrowsers::displayName(bundle);
    for (ActivityEvent& event : taken) {
        app = event.app;
        if (parts.log) parts.log->append(std::move(event));
    }
    if (front && front->bundle == bundle && !front->app.isEmpty()) app = front->app;

    const auto address = BrowserTabs::cleanAddress(result.tab.url);
    if (!address || pages.value(bundle) == *address) return;
    pages.insert(bundle, *address);
    ActivityEvent page;
    page.at = Clock::now();
    page.kind = ActivityEvent::Kind::Page;
    page.app = app;
    page.bundle = bundle;
    page.window = nonEmpty(Text::prefix(Text::trimmed(result.tab.title), titleLimit));
    page.url = *address;
    if (parts.log && !ignored().contains(bundle)) parts.log->append(std::move(page));
}

// ---- Look-ups ----------------------------------------------------------------------------------

void RoutineWatcher::lookUp(std::optional<QPointF> point,
                            std::function<void(const AX::Located&)> then) {
    if (!parts.ax) return;
    if (lookups >= maxPendingLookups) return;
    ++lookups;
    lookUpTask(this, parts.ax, point, run, std::move(then), parts.windows, parts.ownPid);
}

QCoro::Task<void> RoutineWatcher::lookUpTask(QPointer<RoutineWatcher> self, std::shared_ptr<AX> ax,
                                             std::optional<QPointF> point, std::uint64_t run,
                                             std::function<void(const AX::Located&)> then,
                                             ShownWindowLister windows, qint64 ownPid) {
    const Clock::Duration limit = lookupLimit;
    AX::Located found;
    if (point && windows) {
        std::function<AX::Located()> job = [ax, point, windows, ownPid] {
            AX::Located located = ax->locate(point);
            if (located.pid && located.pid == ownPid) return located;
            const auto shown = windows();
            const auto under = shown ? windowAt(*shown, *point, ownPid) : std::nullopt;
            // The element must lie in the window the pointer is over; otherwise nothing of the
            // click is known.
            if (under && (!under->pid || under->pid != located.pid)) {
                located.info.reset();
                located.pid = under->pid;
            }
            return located;
        };
        const AX::Located late;
        QCoro::Task<AX::Located> looking = ax->offMain<AX::Located>(
            job, late, limit, QStringLiteral("reading a clicked element for the routine watcher"));
        found = co_await std::move(looking);
    } else {
        QCoro::Task<AX::Located> looking = ax->locateAsync(point, limit);
        found = co_await std::move(looking);
    }
    if (!self) co_return;
    --self->lookups;
    if (run != self->run || !self->running) co_return;
    then(found);
}

QString RoutineWatcher::shortcut(Modifiers modifiers, const QString& keyName) {
    QString name;
    if (modifiers & Modifier::control) name += QChar(0x2303);
    if (modifiers & Modifier::option) name += QChar(0x2325);
    if (modifiers & Modifier::shift) name += QChar(0x21E7);
    if (modifiers & Modifier::command) name += QChar(0x2318);
    return name + keyName;
}

// ---- The browsers the routine centre lists -----------------------------------------------------

RoutineWatcher::TabAccess::TabAccess(std::shared_ptr<AX> ax, BrowserTabs::ProgramLister programs)
    : ax(std::move(ax)), programs(std::move(programs)) {}

QList<BrowserTabAccess::Browser> RoutineWatcher::TabAccess::running() const {
    QList<Browser> found;
    QSet<QString> seen;
    for (const BrowserTabs::Program& program : programs()) {
        const QString bundle = QFileInfo(program.executable).fileName();
        if (!BrowserTabs::browsers().contains(bundle) || seen.contains(bundle)) continue;
        seen.insert(bundle);
        found.append(Browser{bundle, KnownBrowsers::displayName(bundle)});
    }
    return found;
}

int RoutineWatcher::TabAccess::status(const QString& bundle, bool asks) {
    if (!ax) return BrowserTabs::notRunning;
    return BrowserTabs::automationStatus(*ax, bundle, asks, programs);
}

} // namespace ixo

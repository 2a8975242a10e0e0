#pragma once

#include "accessibility/AX.h"
#include "base/Clock.h"
#include "base/WorkItem.h"
#include "platform/DesktopSnapshot.h"
#include "platform/InputWatch.h"
#include "platform/KeyEventSource.h"
#include "platform/PostedEventLedger.h"
#include "platform/ShownWindows.h"
#include "routines/ActivityEvent.h"
#include "routines/ActivityLog.h"
#include "routines/BrowserTabs.h"
#include "routines/RoutineWatching.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ixo {

// Writes what the user does into the activity log while routine noticing is on: apps coming to
// the front, clicks on labelled controls, shortcuts, the start of typing in a field, Return,
// and the pages browsers show.
//
// What never reaches the log: typed text (the keyboard hands up only a key's class, and a
// shortcut's name; a typing run gives one event naming the field); anything of a password
// field; every event of an ignored app or of this program, and every input event the program
// posted itself; every event whose window title names a private window; and every event of a
// browser until its front tab has been read and found not private. Page addresses keep only
// host and path (BrowserTabs::cleanAddress).
//
// Every browser is held back: its events wait (at most `maxHeld` of all browsers) until a
// check of its front tab settles them. A check runs at once when none is under way for that
// browser, and again `followUpDelay` after its last event, which notices the page that the
// click or key led to. A private window, a tab that cannot be read, or a browser that may not
// be read discards what was held up to the check.
//
// Accessibility look-ups run off the main thread, at most `maxPendingLookups` at a time: an
// event that would need a fifth is lost. Main thread only; timers run on Clock.
class RoutineWatcher final : public QObject, public RoutineWatching {
    Q_OBJECT

public:
    using FrontTabReader =
        std::function<QCoro::Task<BrowserTabs::TabCheck>(QString bundle, qint64 pid)>;

    struct Parts {
        // Where the events go; none: nothing is kept.
        std::shared_ptr<ActivityLog> log;
        // The mouse, on a watch of the watcher's own (a watch has one handler); the mouse
        // alone is enough (makeDesktopPointerWatch). None: no clicks.
        std::shared_ptr<InputWatch> pointer;
        // The keyboard; none: no keys.
        std::shared_ptr<KeyEventSource> keys;
        // The program's own posted input, to leave its keys out (clicks come marked by the
        // pointer watch).
        std::shared_ptr<PostedEventLedger> ledger;
        // The application in front; the watcher follows its looks while it lives. None: no app
        // events, and keys have no app.
        std::shared_ptr<DesktopSnapshot> desktop;
        // Describes what was clicked and typed into; none: no clicks or typing.
        std::shared_ptr<AX> ax;
        // The windows shown on the screen, top first: a click is noted only for the element of
        // the window under the pointer (a browser window off the bus may lie over the window
        // the service finds). None: the service's element is taken as found.
        ShownWindowLister windows;
        // Reads a browser's front tab; default BrowserTabs::frontTab over `ax`, telling
        // `unreadableBrowsers` of a browser whose tab can't be read.
        FrontTabReader frontTab;
        std::shared_ptr<BrowserPage::UnreadableNotice> unreadableBrowsers;
        // A process's program name; default BrowserTabs::programOf.
        std::function<std::optional<QString>(qint64 pid)> programOf;
        // This process and its program name; 0 and empty: asked of the system.
        qint64 ownPid = 0;
        QString ownBundle;
    };

    static constexpr int maxPendingLookups = 4;
    static constexpr std::size_t maxHeld = 300;
    static constexpr Clock::Duration followUpDelay = seconds(1.2);
    // The longest wait for the accessibility service to describe an element.
    static constexpr Clock::Duration lookupLimit = seconds(3);
    static constexpr qsizetype labelLimit = 80;
    static constexpr qsizetype titleLimit = 120;

    explicit RoutineWatcher(Parts parts, QObject* parent = nullptr);
    ~RoutineWatcher() override;

    void start() override;
    void stop() override;
    bool isRunning() const override { return running; }
    void setIgnored(std::function<QSet<QString>()> ignored) override;
    void setOnNeedsPermission(std::function<void(const QString& bundle)> callback) override;

    // The name of a key combination: "⌃", "⌥", "⇧", "⌘" (Super) for the modifiers held, in
    // that order, then the key's name ("⇧⌘T", "⌃⌥Space").
    static QString shortcut(Modifiers modifiers, const QString& keyName);

    // For tests: look-ups under way, browser events held, browsers being checked.
    int pendingLookups() const { return lookups; }
    std::size_t heldCount() const { return held.size(); }
    bool isChecking(const QString& bundle) const { return checking.contains(bundle); }

    // The browsers whose tab the watcher reads, as the routine centre lists them.
    class TabAccess final : public BrowserTabAccess {
    public:
        explicit TabAccess(std::shared_ptr<AX> ax,
                           BrowserTabs::ProgramLister programs = BrowserTabs::runningPrograms);
        QList<Browser> running() const override;
        int status(const QString& bundle, bool asks) override;

    private:
        std::shared_ptr<AX> ax;
        BrowserTabs::ProgramLister programs;
    };

private:
    struct FrontApp {
        qint64 pid = 0;
        QString app;
        QString bundle;
    };

    void mouseDown(const InputEvent& event);
    void keyDown(const KeyEvent& event);
    void frontChanged();
    void appActivated(const DesktopSnapshot::Front& front);
    void record(ActivityEvent event);
    void followUp(const QString& bundle);
    void check(const QString& bundle);
    void checked(const QString& bundle, const BrowserTabs::TabCheck& result, const QDateTime& asked,
                 std::uint64_t run);
    void settle(const QString& bundle, const BrowserTabs::TabCheck& result, const QDateTime& asked);
    // Runs a look-up through the gate; `then` gets its answer on the main thread unless the
    // watcher is gone or was restarted meanwhile.
    void lookUp(std::optional<QPointF> point, std::function<void(const AX::Located&)> then);
    bool isOwn(qint64 pid, const QString& bundle) const;

    static QCoro::Task<void> lookUpTask(QPointer<RoutineWatcher> self, std::shared_ptr<AX> ax,
                                        std::optional<QPointF> point, std::uint64_t run,
                                        std::function<void(const AX::Located&)> then,
                                        ShownWindowLister windows = {}, qint64 ownPid = 0);
    static QCoro::Task<void> checkTask(QPointer<RoutineWatcher> self, FrontTabReader reader,
                                       QString bundle, qint64 pid, QDateTime asked,
                                       std::uint64_t run);

    Parts parts;
    Listeners::Subscription frontWatch;
    std::function<QSet<QString>()> ignored = [] { return QSet<QString>(); };
    std::function<void(const QString&)> onNeedsPermission;

    bool running = false;
    // Counts starts, so that answers for an earlier run are not applied to a later one.
    std::uint64_t run = 0;
    std::unique_ptr<KeyEventSource::Registration> keyWatch;
    PostedEventLedger::Cursor keyCursor;
    int lookups = 0;
    bool notedTyping = false;
    // The app in front as last seen, and what the desktop last reported.
    std::optional<FrontApp> front;
    std::optional<DesktopSnapshot::Front> lastFront;

    // Kept across stops: the last window title seen of each app.
    QHash<QString, QString> windows;
    // The last page logged of each browser, its events waiting for a check, the checks under
    // way, the pending follow-ups, and the browser processes seen.
    QHash<QString, QString> pages;
    std::vector<ActivityEvent> held;
    QSet<QString> checking;
    QHash<QString, WorkItem> followUps;
    QHash<QString, qint64> browserPids;
};

} // namespace ixo

#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace ixo {

class Notifier;

// The one notice a start gives about how to reach the running copy where the usual ways are
// missing: the desktop has no status area for Ixo's icon and menu, or a new launch cannot
// reach this copy because its instance socket could not be made. Each sentence is true when
// it is shown: "open Ixo again" is offered only where a new launch reaches this copy, with
// what it leads to now, and the launcher's menu only where the launcher has Ixo's entry.
// A click on the status-area notice does what opening Ixo again does. Main thread.
class ReachNotice {
public:
    // What opening Ixo again does right now.
    enum class Reopen {
        Talk,       // a conversation starts
        Tour,       // the welcome tour comes forward
        SignIn,     // the main window, to sign in
        Window,     // the main window, which is on screen, comes forward
        Microphone, // the permissions, since the microphone is not allowed
    };

    struct Situation {
        // The status area shows Ixo's icon.
        bool statusArea = true;
        // Why a new launch cannot reach this copy, as the user reads it; empty when it can.
        QString unreachable;
        // The launcher has Ixo's entry with its Settings and Quit actions.
        bool launcherActions = false;
        Reopen reopen = Reopen::Talk;
        // The way to Ixo without a status area was told at an earlier start.
        bool toldBefore = false;
    };

    struct Notice {
        QString kind;
        QString title;
        QString body;
        // Tells the way to Ixo without a status area: once shown, later starts need not.
        bool tellsTheWay = false;
    };

    static inline const QString statusAreaKind = QStringLiteral("statusArea");
    static inline const QString unreachableKind = QStringLiteral("instance");

    // Registers the click on the status-area notice, which runs `reopen`. `notifier` must
    // outlive this object.
    ReachNotice(Notifier& notifier, std::function<void()> reopen);
    ~ReachNotice();
    ReachNotice(const ReachNotice&) = delete;
    ReachNotice& operator=(const ReachNotice&) = delete;

    // The one notice for `situation`, if any.
    static std::optional<Notice> noticeFor(const Situation& situation);
    // Posts it; `told` runs once a notice that tells the way is on screen.
    void tell(const Situation& situation, std::function<void()> told);

    // Whether the launcher offers Ixo's Settings and Quit: the "ixo.desktop" entry that the
    // first of `folders` holding one gives (DesktopEntries::folders() when empty) is an
    // application the menus show, with both actions.
    static bool launcherOffersActions(const QStringList& folders = {});

private:
    Notifier& notifier;
};

} // namespace ixo

#pragma once

#include "base/Listeners.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

namespace ixo {

class Worker;

// What the desktop showed at the last look: the application in front and its window's title,
// the installed applications and those with windows open. Reading the desktop takes round
// trips to the X server and a walk of the desktop entry folders, so the looks happen off the
// main thread (on a worker of the composition root) whenever the window manager announces a
// new active window or an entry folder changes; readers get the last snapshot at once.
// Main thread.
class DesktopSnapshot {
public:
    struct Front {
        // The name the user knows the application by (see ActiveWindow::applicationName).
        QString application;
        // The window's title; empty when it has none.
        QString title;
        // The process that made the window; 0 when the window does not say.
        qint64 pid = 0;
        bool operator==(const Front&) const = default;
    };
    struct State {
        // None without an active window.
        std::optional<Front> front;
        // The visible applications of the desktop entries (DesktopEntries::applicationNames).
        QStringList applications;
        // The applications with windows open, oldest first (DesktopEntries::runningApplications).
        QStringList running;
        bool operator==(const State&) const = default;
    };

    virtual ~DesktopSnapshot() = default;

    // The last snapshot; empty before the first look has come back. Never blocks.
    virtual State current() const = 0;
    // Asks for a new look; current() changes once it has come back.
    virtual void refresh() = 0;

    // `handler` is told on the main thread each time a look has come back, until the
    // returned subscription goes.
    [[nodiscard]] Listeners::Subscription onRefreshed(std::function<void()> handler) {
        return refreshed.add(std::move(handler));
    }

protected:
    void tellRefreshed() const { refreshed.notify(); }

private:
    Listeners refreshed;
};

// The X11 desktop's snapshot: looks on `worker` at start and whenever the root window's
// _NET_ACTIVE_WINDOW changes (on the display `displayName`, $DISPLAY when empty) or one of
// the desktop entry `folders` (the XDG applications folders when empty) changes. Without a
// display the front stays unknown; the applications are read all the same.
std::shared_ptr<DesktopSnapshot> makeDesktopSnapshot(std::shared_ptr<Worker> worker,
                                                     const QByteArray& displayName = {},
                                                     const QStringList& folders = {});

} // namespace ixo

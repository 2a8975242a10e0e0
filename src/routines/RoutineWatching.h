#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <functional>

namespace ixo {

// What the routine centre needs of the watcher that writes the user's own actions into the
// activity log: the centre decides when it runs and which apps it leaves out. Main thread.
class RoutineWatching {
public:
    virtual ~RoutineWatching() = default;

    // Each does nothing when the watcher is already in that state.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    // The apps never watched, by program name; asked afresh for every event.
    virtual void setIgnored(std::function<QSet<QString>()> ignored) = 0;
    // Called with a browser's program name when its front tab may not be read for lack of
    // permission.
    virtual void setOnNeedsPermission(std::function<void(const QString& bundle)> callback) = 0;
};

// The browsers whose front tab the watcher reads, and whether the program may read them.
class BrowserTabAccess {
public:
    struct Browser {
        // The program name the watcher knows the browser by, and the name the user sees.
        QString bundle;
        QString name;
        bool operator==(const Browser&) const = default;
    };

    // 0: readable; -600: not running; -1744: the desktop's accessibility switch for
    // applications is off (asking turns it on); -1743: the user refused, where the desktop
    // keeps such an answer.
    static constexpr int allowed = 0;
    static constexpr int notRunning = -600;
    static constexpr int mustAsk = -1744;
    static constexpr int refused = -1743;

    virtual ~BrowserTabAccess() = default;

    // The running browsers whose tab can be read, in no particular order. Main thread.
    virtual QList<Browser> running() const = 0;
    // Whether the program may read `bundle`'s front tab; `asks` may turn the switch on. May
    // block on the desktop's services: call it off the main thread.
    virtual int status(const QString& bundle, bool asks) = 0;
};

} // namespace ixo

#pragma once

#include <QDBusConnection>
#include <QString>

#include <memory>

namespace ixo {

class ScreenSaver;

// Keeps the computer from sleeping and the display from blanking while the program works on
// the screen with nobody there: logind's inhibitor of sleep and idle in "block" mode (a
// descriptor held until closed), the display server's screen saver suspended, and the
// desktop's screen saver service (org.freedesktop.ScreenSaver) inhibited where it exists. Each
// part that is missing is left out; nothing here fails towards the caller. Main thread only.
class KeepAwake {
    struct State;

public:
    // Holds all of it until release() or its destruction, whichever comes first; answers that
    // arrive after the release are given back at once.
    class Hold {
    public:
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

        void release();

    private:
        friend class KeepAwake;
        explicit Hold(std::shared_ptr<State> state) : state(std::move(state)) {}
        std::shared_ptr<State> state;
    };

    // `system` is where logind is (tests: a private bus), `session` the desktop's session bus;
    // `screen` may be null.
    KeepAwake(const QDBusConnection& system, const QDBusConnection& session,
              std::shared_ptr<ScreenSaver> screen);
    ~KeepAwake();

    // Starts holding, for `reason` (shown by the desktop next to "Ixo").
    std::unique_ptr<Hold> hold(const QString& reason);

    static inline const QString logindService = QStringLiteral("org.freedesktop.login1");
    static inline const QString logindPath = QStringLiteral("/org/freedesktop/login1");
    static inline const QString logindInterface = QStringLiteral("org.freedesktop.login1.Manager");

private:
    QDBusConnection system;
    QDBusConnection session;
    std::shared_ptr<ScreenSaver> screen;
};

} // namespace ixo

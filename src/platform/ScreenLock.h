#pragma once

#include <QDBusConnection>
#include <QObject>

#include <optional>

namespace ixo {

class LoginSession;

// Whether the user's screen is locked now, answered at once from what was last heard: the login
// session's "LockedHint" from logind, else the desktop's screen saver service
// (org.freedesktop.ScreenSaver's GetActive and ActiveChanged on the session bus). Unknown when
// neither has said; `changed` follows both. Main thread only.
class ScreenLock : public QObject {
    Q_OBJECT

public:
    // `session` may be null; `bus` is the session bus (tests: a private one).
    ScreenLock(LoginSession* session, const QDBusConnection& bus, QObject* parent = nullptr);
    ~ScreenLock() override;

    // Locked (true), unlocked (false) or unknown; each call also asks the screen saver again
    // in the background while logind has no answer.
    std::optional<bool> locked();

Q_SIGNALS:
    // The screen was locked or unlocked, as logind says, else as the screen saver service says
    // when logind has no hint. May come twice for one change.
    void changed(bool locked);

public:
    static inline const QString service = QStringLiteral("org.freedesktop.ScreenSaver");
    static inline const QString path = QStringLiteral("/org/freedesktop/ScreenSaver");
    static inline const QString interface = QStringLiteral("org.freedesktop.ScreenSaver");

private Q_SLOTS:
    void activeChanged(bool active);

private:
    void ask();

    LoginSession* session;
    QDBusConnection bus;
    std::optional<bool> saverActive;
    bool asking = false;
    bool listening = false;
};

} // namespace ixo

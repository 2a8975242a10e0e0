#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace ixo {

// The user's login session as logind announces it on the system bus: the screen being locked
// and unlocked (the session's "Lock" and "Unlock" signals, and its "LockedHint", which the
// desktop's own screen locker sets) and the session giving way to another user's ("Active"
// of org.freedesktop.login1.Session turning false). The session is the one of
// $XDG_SESSION_ID, else the one this process belongs to. Without a bus, logind or a session
// it is quiet. Main thread only.
class LoginSession : public QObject {
    Q_OBJECT

public:
    // Listens on `bus`: the composition root passes the system bus, tests a private bus.
    explicit LoginSession(const QDBusConnection& bus, QObject* parent = nullptr);
    ~LoginSession() override;

    // Whether a session was found to listen to.
    bool isAvailable() const;
    // The session's "LockedHint" as logind last told it: read once the session is found, then
    // followed. None until then, and without logind or a session.
    std::optional<bool> lockedHint() const;

Q_SIGNALS:
    // The screen is being locked. May come twice for one lock (the request, then the
    // locker's hint).
    void locked();
    // The screen was unlocked; may come twice as well.
    void unlocked();
    // Another session took the seat: the user switched away.
    void deactivated();

private Q_SLOTS:
    void lockHeard();
    void unlockHeard();
    void propertiesHeard(const QString& interface, const QVariantMap& changed,
                         const QStringList& invalidated);

private:
    void listen(const QString& session);

    class Private;
    std::unique_ptr<Private> d;
};

} // namespace ixo

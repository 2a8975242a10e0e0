#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include "base/Clock.h"

#include <map>
#include <set>

namespace ixo::test {

// A desktop notification server of our own (org.freedesktop.Notifications at
// /org/freedesktop/Notifications) on its own connection to the session bus, as a separate
// process would be. It records every Notify call and sends the signals a user's answer or a
// closed notification would. Only for private test buses.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
        // The id this server gave the notification.
        uint id = 0;
    };

    // What the server does with a notification posted with its own default time (an expiry
    // of -1) once that time is up; one posted with 0 stays until it is answered or closed.
    enum class Expiry {
        // Stays (the default here, so tests choose their server's habit).
        never,
        // Closes it with NotificationClosed(id, 1), as xfce4-notifyd does after 10 s.
        closes,
        // Takes it off the screen and tells nobody, as notification-daemon does after 5 s.
        hidesSilently,
    };
    // Default times are on Clock (virtual in tests).
    void expireAfter(Expiry how, Clock::Duration after);
    // The notification is on this server's screen now: posted, and neither answered, closed
    // nor expired.
    bool showing(uint id) const;

    explicit FakeNotificationServer(QObject* parent = nullptr);
    ~FakeNotificationServer() override;

    // Takes the service name on the session bus; false when it could not.
    bool start();
    // Gives the name up again, as a server that went away.
    void stop();

    const QList<Call>& calls() const { return received; }
    // A notification some other application posted: an id this server gave out that the
    // notifier under test never heard of.
    uint showForeign();

    // The user chose `action` on notification `id` / the notification went away.
    void invoke(uint id, const QString& action);
    void close(uint id, uint reason = 2);

public Q_SLOTS:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int expireTimeout);
    QStringList GetCapabilities();
    void CloseNotification(uint id);
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);

Q_SIGNALS:
    void ActionInvoked(uint id, const QString& actionKey);
    void NotificationClosed(uint id, uint reason);

private:
    QString connectionName;
    QDBusConnection connection;
    bool registered = false;
    uint lastId = 0;
    QList<Call> received;
    Expiry expiry = Expiry::never;
    Clock::Duration expiryTime{};
    std::set<uint> shown;
    std::map<uint, Clock::TimerId> expiries;
};

} // namespace ixo::test

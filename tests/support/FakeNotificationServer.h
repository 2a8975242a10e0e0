#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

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
};

} // namespace ixo::test

#include "support/FakeNotificationServer.h"

#include <QDBusConnectionInterface>

namespace ixo::test {

namespace {

const QString notificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");

} // namespace

FakeNotificationServer::FakeNotificationServer(QObject* parent)
    : QObject(parent),
      connectionName(QStringLiteral("ixo-fake-notification-server-%1").arg(quintptr(this))),
      connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName)) {}

FakeNotificationServer::~FakeNotificationServer() {
    for (const auto& [id, timer] : expiries)
        Clock::instance().cancel(timer);
    stop();
    QDBusConnection::disconnectFromBus(connectionName);
}

bool FakeNotificationServer::start() {
    if (!connection.isConnected()) return false;
    if (!connection.registerObject(notificationsPath, this,
                                   QDBusConnection::ExportAllSlots |
                                       QDBusConnection::ExportAllSignals))
        return false;
    registered = connection.registerService(notificationsService);
    return registered;
}

void FakeNotificationServer::stop() {
    if (!registered) return;
    connection.unregisterService(notificationsService);
    connection.unregisterObject(notificationsPath);
    registered = false;
}

uint FakeNotificationServer::showForeign() {
    return ++lastId;
}

void FakeNotificationServer::expireAfter(Expiry how, Clock::Duration after) {
    expiry = how;
    expiryTime = after;
}

bool FakeNotificationServer::showing(uint id) const {
    return shown.contains(id);
}

void FakeNotificationServer::invoke(uint id, const QString& action) {
    Q_EMIT ActionInvoked(id, action);
}

void FakeNotificationServer::close(uint id, uint reason) {
    shown.erase(id);
    if (const auto timer = expiries.find(id); timer != expiries.end()) {
        Clock::instance().cancel(timer->second);
        expiries.erase(timer);
    }
    Q_EMIT NotificationClosed(id, reason);
}

uint FakeNotificationServer::Notify(const QString& appName, uint replacesId, const QString& appIcon,
                                    const QString& summary, const QString& body,
                                    const QStringList& actions, const QVariantMap& hints,
                                    int expireTimeout) {
    const uint id = replacesId != 0 ? replacesId : ++lastId;
    received.append(
        {appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout, id});
    shown.insert(id);
    if (expireTimeout < 0 && expiry != Expiry::never) {
        if (const auto old = expiries.find(id); old != expiries.end())
            Clock::instance().cancel(old->second);
        expiries[id] = Clock::instance().schedule(expiryTime, [this, id] {
            expiries.erase(id);
            if (expiry == Expiry::closes)
                close(id, 1);
            else
                shown.erase(id);
        });
    }
    return id;
}

QStringList FakeNotificationServer::GetCapabilities() {
    return {QStringLiteral("actions"), QStringLiteral("body")};
}

void FakeNotificationServer::CloseNotification(uint id) {
    close(id, 3);
}

QString FakeNotificationServer::GetServerInformation(QString& vendor, QString& version,
                                                     QString& specVersion) {
    vendor = QStringLiteral("Ixo tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake-notification-server");
}

} // namespace ixo::test

#include "support/FakePortalSettings.h"

#include <QDBusError>

namespace ixo::test {

FakePortalSettings::FakePortalSettings(QObject* parent)
    : QObject(parent), connectionName(QStringLiteral("ixo-fake-portal-%1").arg(quintptr(this))),
      connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName)) {}

FakePortalSettings::~FakePortalSettings() {
    connection.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    connection.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
    QDBusConnection::disconnectFromBus(connectionName);
}

bool FakePortalSettings::start() {
    if (!connection.isConnected()) return false;
    if (!connection.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                                   QDBusConnection::ExportAllSlots |
                                       QDBusConnection::ExportAllSignals))
        return false;
    return connection.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
}

void FakePortalSettings::setScheme(const QVariant& value, bool nested) {
    scheme = value;
    nestedScheme = nested;
}

void FakePortalSettings::change(const QVariant& value, const QString& group, const QString& key) {
    Q_EMIT SettingChanged(group, key, QDBusVariant(value));
}

QDBusVariant FakePortalSettings::Read(const QString& group, const QString& key) {
    ++reads;
    if (group != QLatin1String("org.freedesktop.appearance") ||
        key != QLatin1String("color-scheme") || !scheme.isValid()) {
        sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                       QStringLiteral("Requested setting not found"));
        return {};
    }
    const QDBusVariant answer = nestedScheme
                                    ? QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)))
                                    : QDBusVariant(scheme);
    if (holding) {
        setDelayedReply(true);
        held.append(message().createReply(QVariant::fromValue(answer)));
        return {};
    }
    return answer;
}

void FakePortalSettings::releaseReads() {
    holding = false;
    for (const QDBusMessage& reply : std::as_const(held))
        connection.send(reply);
    held.clear();
}

} // namespace ixo::test

#include "platform/PowerSource.h"

#include "platform/DBusProperties.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include <optional>

namespace ixo {

namespace {

const QString onBatteryProperty = QStringLiteral("OnBattery");

} // namespace

PowerSource::PowerSource(const QDBusConnection& bus, QObject* parent) : QObject(parent), bus(bus) {
    if (!this->bus.isConnected()) return;
    available =
        this->bus.connect(service, path, DBusProperties::interface, DBusProperties::changedSignal,
                          this, SLOT(propertiesHeard(QString, QVariantMap, QStringList)));
    if (available) ask();
}

PowerSource::~PowerSource() {
    if (available)
        bus.disconnect(service, path, DBusProperties::interface, DBusProperties::changedSignal,
                       this, SLOT(propertiesHeard(QString, QVariantMap, QStringList)));
}

void PowerSource::ask() {
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, DBusProperties::interface,
                                                       QStringLiteral("Get"));
    call << interface << onBatteryProperty;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* answered) {
                answered->deleteLater();
                const QDBusPendingReply<QDBusVariant> reply = *answered;
                if (!reply.isValid()) return;
                if (const auto value = DBusProperties::boolean(reply.value().variant()))
                    apply(*value);
            });
}

void PowerSource::propertiesHeard(const QString& changedInterface, const QVariantMap& changed,
                                  const QStringList& invalidated) {
    if (changedInterface != interface) return;
    if (changed.contains(onBatteryProperty)) {
        if (const auto value = DBusProperties::boolean(changed.value(onBatteryProperty)))
            apply(*value);
    } else if (invalidated.contains(onBatteryProperty)) {
        // Announced without its value: read it again.
        ask();
    }
}

void PowerSource::apply(bool value) {
    if (value == battery) return;
    battery = value;
    Q_EMIT changed(battery);
}

} // namespace ixo

#include "platform/PowerSource.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include <optional>

namespace ixo {

namespace {

const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString propertiesSignal = QStringLiteral("PropertiesChanged");
const QString onBatteryProperty = QStringLiteral("OnBattery");

// "OnBattery" as UPower sends it: a boolean, bare or in a variant; anything else is no answer.
std::optional<bool> booleanOf(QVariant value) {
    if (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    if (value.metaType() != QMetaType::fromType<bool>()) return std::nullopt;
    return value.toBool();
}

} // namespace

PowerSource::PowerSource(const QDBusConnection& bus, QObject* parent) : QObject(parent), bus(bus) {
    if (!this->bus.isConnected()) return;
    available = this->bus.connect(service, path, propertiesInterface, propertiesSignal, this,
                                  SLOT(propertiesHeard(QString, QVariantMap, QStringList)));
    if (available) ask();
}

PowerSource::~PowerSource() {
    if (available)
        bus.disconnect(service, path, propertiesInterface, propertiesSignal, this,
                       SLOT(propertiesHeard(QString, QVariantMap, QStringList)));
}

void PowerSource::ask() {
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, propertiesInterface, QStringLiteral("Get"));
    call << interface << onBatteryProperty;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* answered) {
                answered->deleteLater();
                const QDBusPendingReply<QDBusVariant> reply = *answered;
                if (!reply.isValid()) return;
                if (const auto value = booleanOf(reply.value().variant())) apply(*value);
            });
}

void PowerSource::propertiesHeard(const QString& changedInterface, const QVariantMap& changed,
                                  const QStringList& invalidated) {
    if (changedInterface != interface) return;
    if (changed.contains(onBatteryProperty)) {
        if (const auto value = booleanOf(changed.value(onBatteryProperty))) apply(*value);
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

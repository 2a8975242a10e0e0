#include "platform/AccessibilitySwitch.h"

#include <QDBusMessage>
#include <QDBusVariant>

namespace ixo::AccessibilitySwitch {

namespace {
const QString service = QStringLiteral("org.a11y.Bus");
const QString path = QStringLiteral("/org/a11y/bus");
const QString status = QStringLiteral("org.a11y.Status");
const QString isEnabled = QStringLiteral("IsEnabled");
const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
} // namespace

Reading read(QDBusConnection bus, int timeoutMs) {
    QDBusMessage get =
        QDBusMessage::createMethodCall(service, path, properties, QStringLiteral("Get"));
    get << status << isEnabled;
    const QDBusMessage reply = bus.call(get, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {std::nullopt, reply.errorMessage()};
    const QVariant on = qvariant_cast<QDBusVariant>(reply.arguments().first()).variant();
    return {on.typeId() == QMetaType::Bool && on.toBool(), QString()};
}

QString switchOn(QDBusConnection bus, int timeoutMs) {
    QDBusMessage set =
        QDBusMessage::createMethodCall(service, path, properties, QStringLiteral("Set"));
    set << status << isEnabled << QVariant::fromValue(QDBusVariant(true));
    const QDBusMessage reply = bus.call(set, QDBus::Block, timeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage) return QString();
    return reply.errorMessage().isEmpty() ? QStringLiteral("no answer") : reply.errorMessage();
}

Address busAddress(QDBusConnection bus, int timeoutMs) {
    const QDBusMessage reply = bus.call(
        QDBusMessage::createMethodCall(service, path, service, QStringLiteral("GetAddress")),
        QDBus::Block, timeoutMs);
    const QString address =
        reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
            ? reply.arguments().first().toString()
            : QString();
    if (!address.isEmpty()) return {address, QString()};
    return {QString(),
            reply.errorMessage().isEmpty() ? QStringLiteral("no address") : reply.errorMessage()};
}

} // namespace ixo::AccessibilitySwitch

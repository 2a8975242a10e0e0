#include "platform/Appearance.h"

#include "base/Log.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace ixo {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString schemeKey = QStringLiteral("color-scheme");

QVariant unwrapped(QVariant value) {
    // Older portals wrap the value in one more variant; a bound keeps a hostile nesting short.
    for (int depth = 0; depth < 8 && value.canConvert<QDBusVariant>() &&
                        value.typeId() == qMetaTypeId<QDBusVariant>();
         ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

PortalAppearance::PortalAppearance(QDBusConnection bus, QObject* parent)
    : Appearance(parent), bus(bus) {
    if (!bus.isConnected()) return;
    // Qt D-Bus finds the slot's argument types by name, and QDBusVariant has no name until it
    // is registered: without this, in a process that has not yet used one, the connection fails
    // and the scheme never follows the desktop.
    qRegisterMetaType<QDBusVariant>();
    if (!bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"),
                     this, SLOT(settingChanged(QString, QString, QDBusVariant))))
        Log::error(QStringLiteral("Cannot follow the desktop portal's colour scheme: ") +
                   bus.lastError().message());
    QDBusMessage read = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface,
                                                       QStringLiteral("Read"));
    read << appearanceGroup << schemeKey;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                const QDBusPendingReply<QDBusVariant> reply = *call;
                if (reply.isError()) {
                    Log::info(QStringLiteral("No colour scheme from the desktop portal (") +
                              reply.error().name() + QStringLiteral("); using light colours"));
                    return;
                }
                if (heardChange) return;
                set(schemeOf(QVariant::fromValue(reply.value())));
            });
}

Appearance::Scheme PortalAppearance::schemeOf(const QVariant& value) {
    const QVariant plain = unwrapped(value);
    if (plain.typeId() == QMetaType::UInt && plain.toUInt() == 1) return Scheme::Dark;
    return Scheme::Light;
}

void PortalAppearance::settingChanged(const QString& group, const QString& key,
                                      const QDBusVariant& value) {
    if (group != appearanceGroup || key != schemeKey) return;
    heardChange = true;
    set(schemeOf(QVariant::fromValue(value)));
}

void PortalAppearance::set(Scheme scheme) {
    if (current == scheme) return;
    current = scheme;
    Q_EMIT schemeChanged();
}

} // namespace ixo

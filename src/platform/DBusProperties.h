#pragma once

#include <QDBusVariant>
#include <QString>
#include <QVariant>

#include <optional>

namespace ixo::DBusProperties {

// The standard properties interface and its change signal.
inline const QString interface = QStringLiteral("org.freedesktop.DBus.Properties");
inline const QString changedSignal = QStringLiteral("PropertiesChanged");

// A boolean property as services send it: bare or in a variant; anything else is no answer.
inline std::optional<bool> boolean(QVariant value) {
    if (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    if (value.metaType() != QMetaType::fromType<bool>()) return std::nullopt;
    return value.toBool();
}

} // namespace ixo::DBusProperties

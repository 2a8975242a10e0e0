#include "tour/SettingsPlace.h"

namespace ixo::SettingsPlaces {

SettingsPlace of(const QString& program) {
    if (program.isEmpty()) return SettingsPlace::none;
    if (program == QLatin1String("gnome-control-center")) return SettingsPlace::gnome;
    if (program == QLatin1String("systemsettings") || program == QLatin1String("systemsettings5"))
        return SettingsPlace::kde;
    if (program == QLatin1String("xfce4-accessibility-settings")) return SettingsPlace::xfce;
    if (program == QLatin1String("pavucontrol")) return SettingsPlace::volumeControl;
    return SettingsPlace::other;
}

QString name(SettingsPlace place) {
    switch (place) {
    case SettingsPlace::none:
        return {};
    case SettingsPlace::kde:
        return QStringLiteral("System Settings");
    case SettingsPlace::xfce:
        return QStringLiteral("Accessibility Settings");
    case SettingsPlace::volumeControl:
        return QStringLiteral("Volume Control");
    case SettingsPlace::gnome:
    case SettingsPlace::other:
        return QStringLiteral("Settings");
    }
    return {};
}

} // namespace ixo::SettingsPlaces

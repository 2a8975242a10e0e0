#pragma once

#include <QString>

namespace ixo {

// Which settings the desktop opens for a grant (the program the permission probes start), as
// far as the tour's words need to know it. None of these pages lists applications with a
// switch each: the sound pages list input devices (present, chosen, muted or not), and the
// accessibility pages switch assistive technologies on for the whole session. So the words say
// what to change there, and where the desktop opens nothing, what the user can do instead.
enum class SettingsPlace {
    none,          // the desktop opens no settings for the grant
    gnome,         // GNOME's Settings (gnome-control-center)
    kde,           // Plasma's System Settings
    xfce,          // Xfce's Accessibility settings
    volumeControl, // the sound server's mixer (pavucontrol)
    other,         // a program the words know nothing particular about
};

namespace SettingsPlaces {

// The place of a settings program's name as the probes start it; empty: none.
SettingsPlace of(const QString& program);
// The place as the user sees it named in a sentence and on a button: "Settings",
// "System Settings", "Accessibility Settings", "Volume Control"; empty for none.
QString name(SettingsPlace place);

} // namespace SettingsPlaces

} // namespace ixo

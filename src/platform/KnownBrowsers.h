#pragma once

#include <QString>

#include <optional>

// The web browsers Ixo knows by their desktop file ids, as distributions, vendors' packages,
// Flatpak and Snap install them.
namespace ixo::KnownBrowsers {

enum class Family {
    chromium, // Chromium and the browsers built on it
    firefox,  // Firefox and the browsers built on it
    epiphany, // GNOME's browser
};

// The family of the browser with that desktop file id; none for any other program.
std::optional<Family> familyOf(const QString& desktopId);

// Whether the browser opens an address in a window of its own when given "--new-window"
// before it (the Chromium and Firefox families do).
bool takesNewWindow(const QString& desktopId);

} // namespace ixo::KnownBrowsers

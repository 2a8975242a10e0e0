#include "platform/KnownBrowsers.h"

#include <QHash>

namespace ixo::KnownBrowsers {

namespace {

const QHash<QString, Family>& families() {
    static const QHash<QString, Family> ids{
        {QStringLiteral("google-chrome.desktop"), Family::chromium},
        {QStringLiteral("google-chrome-beta.desktop"), Family::chromium},
        {QStringLiteral("google-chrome-unstable.desktop"), Family::chromium},
        {QStringLiteral("com.google.Chrome.desktop"), Family::chromium},
        {QStringLiteral("chromium.desktop"), Family::chromium},
        {QStringLiteral("chromium-browser.desktop"), Family::chromium},
        {QStringLiteral("chromium_chromium.desktop"), Family::chromium},
        {QStringLiteral("org.chromium.Chromium.desktop"), Family::chromium},
        {QStringLiteral("brave-browser.desktop"), Family::chromium},
        {QStringLiteral("brave-browser-beta.desktop"), Family::chromium},
        {QStringLiteral("com.brave.Browser.desktop"), Family::chromium},
        {QStringLiteral("microsoft-edge.desktop"), Family::chromium},
        {QStringLiteral("microsoft-edge-beta.desktop"), Family::chromium},
        {QStringLiteral("microsoft-edge-dev.desktop"), Family::chromium},
        {QStringLiteral("com.microsoft.Edge.desktop"), Family::chromium},
        {QStringLiteral("vivaldi-stable.desktop"), Family::chromium},
        {QStringLiteral("vivaldi-snapshot.desktop"), Family::chromium},
        {QStringLiteral("com.vivaldi.Vivaldi.desktop"), Family::chromium},
        {QStringLiteral("io.github.ungoogled_software.ungoogled_chromium.desktop"),
         Family::chromium},
        {QStringLiteral("firefox.desktop"), Family::firefox},
        {QStringLiteral("firefox-esr.desktop"), Family::firefox},
        {QStringLiteral("firefox_firefox.desktop"), Family::firefox},
        {QStringLiteral("firefox-developer-edition.desktop"), Family::firefox},
        {QStringLiteral("org.mozilla.firefox.desktop"), Family::firefox},
        {QStringLiteral("librewolf.desktop"), Family::firefox},
        {QStringLiteral("io.gitlab.librewolf-community.desktop"), Family::firefox},
        {QStringLiteral("org.gnome.Epiphany.desktop"), Family::epiphany},
    };
    return ids;
}

} // namespace

std::optional<Family> familyOf(const QString& desktopId) {
    const auto found = families().constFind(desktopId);
    if (found == families().constEnd()) return std::nullopt;
    return *found;
}

bool takesNewWindow(const QString& desktopId) {
    const std::optional<Family> family = familyOf(desktopId);
    return family == Family::chromium || family == Family::firefox;
}

} // namespace ixo::KnownBrowsers

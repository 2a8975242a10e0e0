#include "platform/KnownBrowsers.h"

#include "platform/ProgramProcesses.h"

#include <QHash>

namespace ixo::KnownBrowsers {

namespace {

struct Known {
    Family family;
    QString name;
};

const QString chromiumName = QStringLiteral("Chromium");
const QString chromeName = QStringLiteral("Chrome");
const QString braveName = QStringLiteral("Brave");
const QString edgeName = QStringLiteral("Edge");
const QString vivaldiName = QStringLiteral("Vivaldi");
const QString firefoxName = QStringLiteral("Firefox");
const QString librewolfName = QStringLiteral("LibreWolf");
const QString webName = QStringLiteral("Web");

const QHash<QString, Known>& desktopIds() {
    static const QHash<QString, Known> ids{
        {QStringLiteral("google-chrome.desktop"), {Family::chromium, chromeName}},
        {QStringLiteral("google-chrome-beta.desktop"), {Family::chromium, chromeName}},
        {QStringLiteral("google-chrome-unstable.desktop"), {Family::chromium, chromeName}},
        {QStringLiteral("com.google.Chrome.desktop"), {Family::chromium, chromeName}},
        {QStringLiteral("chromium.desktop"), {Family::chromium, chromiumName}},
        {QStringLiteral("chromium-browser.desktop"), {Family::chromium, chromiumName}},
        {QStringLiteral("chromium_chromium.desktop"), {Family::chromium, chromiumName}},
        {QStringLiteral("org.chromium.Chromium.desktop"), {Family::chromium, chromiumName}},
        {QStringLiteral("brave-browser.desktop"), {Family::chromium, braveName}},
        {QStringLiteral("brave-browser-beta.desktop"), {Family::chromium, braveName}},
        {QStringLiteral("com.brave.Browser.desktop"), {Family::chromium, braveName}},
        {QStringLiteral("microsoft-edge.desktop"), {Family::chromium, edgeName}},
        {QStringLiteral("microsoft-edge-beta.desktop"), {Family::chromium, edgeName}},
        {QStringLiteral("microsoft-edge-dev.desktop"), {Family::chromium, edgeName}},
        {QStringLiteral("com.microsoft.Edge.desktop"), {Family::chromium, edgeName}},
        {QStringLiteral("vivaldi-stable.desktop"), {Family::chromium, vivaldiName}},
        {QStringLiteral("vivaldi-snapshot.desktop"), {Family::chromium, vivaldiName}},
        {QStringLiteral("com.vivaldi.Vivaldi.desktop"), {Family::chromium, vivaldiName}},
        {QStringLiteral("io.github.ungoogled_software.ungoogled_chromium.desktop"),
         {Family::chromium, chromiumName}},
        {QStringLiteral("firefox.desktop"), {Family::firefox, firefoxName}},
        {QStringLiteral("firefox-esr.desktop"), {Family::firefox, QStringLiteral("Firefox ESR")}},
        {QStringLiteral("firefox_firefox.desktop"), {Family::firefox, firefoxName}},
        {QStringLiteral("firefox-developer-edition.desktop"),
         {Family::firefox, QStringLiteral("Firefox Developer Edition")}},
        {QStringLiteral("org.mozilla.firefox.desktop"), {Family::firefox, firefoxName}},
        {QStringLiteral("librewolf.desktop"), {Family::firefox, librewolfName}},
        {QStringLiteral("io.gitlab.librewolf-community.desktop"), {Family::firefox, librewolfName}},
        {QStringLiteral("org.gnome.Epiphany.desktop"), {Family::epiphany, webName}},
    };
    return ids;
}

// By the file name of the program that runs (/proc/<pid>/exe), which is how the accessibility
// service and the process list know a browser.
const QHash<QString, Known>& programNames() {
    static const QHash<QString, Known> names{
        {QStringLiteral("chrome"), {Family::chromium, chromeName}},
        {QStringLiteral("google-chrome"), {Family::chromium, chromeName}},
        {QStringLiteral("chromium"), {Family::chromium, chromiumName}},
        {QStringLiteral("chromium-browser"), {Family::chromium, chromiumName}},
        {QStringLiteral("brave"), {Family::chromium, braveName}},
        {QStringLiteral("brave-browser"), {Family::chromium, braveName}},
        {QStringLiteral("msedge"), {Family::chromium, edgeName}},
        {QStringLiteral("microsoft-edge"), {Family::chromium, edgeName}},
        {QStringLiteral("vivaldi"), {Family::chromium, vivaldiName}},
        {QStringLiteral("vivaldi-bin"), {Family::chromium, vivaldiName}},
        {QStringLiteral("firefox"), {Family::firefox, firefoxName}},
        {QStringLiteral("firefox-esr"), {Family::firefox, QStringLiteral("Firefox ESR")}},
        {QStringLiteral("firefox-bin"), {Family::firefox, firefoxName}},
        {QStringLiteral("librewolf"), {Family::firefox, librewolfName}},
        {QStringLiteral("epiphany"), {Family::epiphany, webName}},
        {QStringLiteral("epiphany-browser"), {Family::epiphany, webName}},
    };
    return names;
}

} // namespace

std::optional<Family> familyOf(const QString& desktopId) {
    const auto found = desktopIds().constFind(desktopId);
    if (found == desktopIds().constEnd()) return std::nullopt;
    return found->family;
}

std::optional<Family> familyOfProgram(const QString& program) {
    const auto found = programNames().constFind(ProgramProcesses::programName(program));
    if (found == programNames().constEnd()) return std::nullopt;
    return found->family;
}

QSet<QString> programs(std::optional<Family> family) {
    QSet<QString> found;
    for (auto known = programNames().cbegin(); known != programNames().cend(); ++known)
        if (!family || known->family == *family) found.insert(known.key());
    return found;
}

bool takesNewWindow(const QString& desktopId) {
    const std::optional<Family> family = familyOf(desktopId);
    return family == Family::chromium || family == Family::firefox;
}

QString displayName(const QString& idOrProgram, const QString& desktopName) {
    if (const auto known = desktopIds().constFind(idOrProgram); known != desktopIds().constEnd())
        return known->name;
    if (const auto known = programNames().constFind(idOrProgram);
        known != programNames().constEnd())
        return known->name;
    const QString made = shortName(desktopName);
    return made.isEmpty() ? idOrProgram : made;
}

QString shortName(const QString& entryName) {
    QString name = entryName;
    name.remove(QStringLiteral("Google "));
    name.remove(QStringLiteral("Microsoft "));
    static const QString generic = QStringLiteral(" Web Browser");
    if (name.endsWith(generic)) name.chop(generic.size());
    return name.trimmed();
}

bool isPageWindow(const QString& role, bool normal) {
    if (!normal) return false;
    return role.isEmpty() || role == QLatin1String("browser");
}

} // namespace ixo::KnownBrowsers

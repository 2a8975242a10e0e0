#pragma once

#include <QSet>
#include <QString>

#include <optional>

// The web browsers Ixo knows by their desktop file ids, as distributions, vendors' packages,
// Flatpak and Snap install them, and by their programs' file names.
namespace ixo::KnownBrowsers {

enum class Family {
    chromium, // Chromium and the browsers built on it
    firefox,  // Firefox and the browsers built on it
    epiphany, // GNOME's browser
};

// The family of the browser with that desktop file id; none for any other program.
std::optional<Family> familyOf(const QString& desktopId);

// The family of the browser whose program this is, by its file name (a bare name, or a path as
// /proc/<pid>/exe or a command's first word gives it); none for any other program.
std::optional<Family> familyOfProgram(const QString& program);

// The file names of the browsers' programs: of one family, or of all.
QSet<QString> programs(std::optional<Family> family = std::nullopt);

// Whether the browser opens an address in a window of its own when given "--new-window"
// before it (the Chromium and Firefox families do).
bool takesNewWindow(const QString& desktopId);

// The short name a user knows a browser by, the same in every sentence Ixo says ("Chromium",
// "Chrome", "Firefox ESR"): for a known desktop file id ("chromium.desktop") or program file
// name ("chromium"). Any other: `desktopName` (its desktop entry's Name) made short, else
// `idOrProgram` as it is.
QString displayName(const QString& idOrProgram, const QString& desktopName = {});

// A desktop entry's Name as a user says it: without the maker ("Google ", "Microsoft ") and
// a trailing " Web Browser" ("Chromium Web Browser" → "Chromium").
QString shortName(const QString& entryName);

// Whether a browser's window is one that shows pages, by what its X window says: Firefox and
// Chromium give those windows the role (WM_WINDOW_ROLE) "browser" and their other windows
// another one (Firefox's Library "Organizer", Chromium's pop-ups "pop-up"); a window without a
// role counts when its type is normal (`normal`: not a dialog, nor transient for another).
bool isPageWindow(const QString& role, bool normal);

} // namespace ixo::KnownBrowsers

#pragma once

#include "platform/DesktopEntries.h"

#include <QHash>
#include <QIcon>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace ixo {

// The icon of an installed application by the name a workflow, an automation or a noticed
// routine records for it ("Firefox ESR", "nautilus"). The name finds the application's desktop
// entry the way the rest of the program finds applications (DesktopEntries::findApplication:
// the user's own entries first, then the exact name, the name in any case, the file name); the
// entry's Icon is a name in the icon theme or an absolute file. No path is ever made from the
// name itself: a name holding "/" or ".." finds nothing. Icons found are kept for the life of
// the object; misses are not, so an application installed later shows on the next look-up.
// Main thread only.
class AppIcons {
public:
    using Entries = std::function<QList<DesktopEntries::Entry>()>;

    // `entries` lists the desktop's application entries (DesktopEntries::all() by default).
    // The icon theme is the desktop's; when none is set (a bare X server, the offscreen
    // platform) it is "hicolor", which is also the fallback of every theme.
    explicit AppIcons(Entries entries = {});

    // The application's icon; none for a blank name, one holding "/" or "..", an unknown
    // application, or one whose icon is nowhere to be found.
    std::optional<QIcon> icon(const QString& name);

    // The icon of the application whose desktop-file id is exactly `id` ("firefox-esr.desktop"),
    // the entry's Icon found the same way; none for a blank id, one holding "/" or "..", no such
    // application (not installed, Hidden, not Type=Application), or no icon to be found. Kept
    // and missed as icon() keeps and misses.
    std::optional<QIcon> iconForId(const QString& id);

    // The one the views share.
    static AppIcons& shared();

    // The name as it is looked up and cached: spaces and tabs (not line breaks) trimmed off
    // both ends.
    static QString trimmed(const QString& name);

private:
    std::optional<QIcon> find(const QString& name) const;
    static std::optional<QIcon> iconOf(const DesktopEntries::Entry& entry);

    Entries entries;
    QHash<QString, QIcon> found;
    QHash<QString, QIcon> foundById;
};

} // namespace ixo

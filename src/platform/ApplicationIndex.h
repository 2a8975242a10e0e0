#pragma once

#include "platform/DesktopEntries.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace ixo {

// The installed applications by every name a stored list may hold for one: its desktop file id
// ("org.keepassxc.KeePassXC.desktop"), that id without ".desktop" (a flatpak's application id,
// "org.telegram.desktop"), or the file name of the program it runs ("keepassxc", see
// DesktopEntries::programNames). Only Type=Application entries that are not Hidden count. The
// program names are worked out once, on the first look-up by program; that reads PATH's
// folders and the flatpak installations. Not thread-safe; one thread at a time.
class ApplicationIndex {
public:
    explicit ApplicationIndex(QList<DesktopEntries::Entry> entries);

    // The application `name` stands for: by id first, then by flatpak id, then by program (a
    // visible application before a NoDisplay one, then the first). None for a blank name, one
    // holding "/" or "..", and a name of nothing installed.
    std::optional<DesktopEntries::Entry> find(const QString& name) const;
    // Whether `id` is exactly the desktop file id of an application.
    bool hasId(const QString& id) const { return byId.contains(id); }

    // The program names of the application with desktop file id `id`; empty for no such one.
    QStringList programs(const QString& id) const;
    // Every name of `names` itself (a program whose application has no entry still counts by
    // its own name) and the program names of each application one of them stands for.
    QSet<QString> programsOf(const QStringList& names) const;

    const QList<DesktopEntries::Entry>& applications() const { return list; }

private:
    void indexPrograms() const;

    QList<DesktopEntries::Entry> list;
    QHash<QString, qsizetype> byId;
    mutable bool programsIndexed = false;
    mutable QHash<QString, QStringList> programsById;
    mutable QHash<QString, qsizetype> byProgram;
};

} // namespace ixo

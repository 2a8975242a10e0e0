#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace ixo {

// The desktop's application entries (".desktop" files in the XDG applications folders): how
// the user knows an application by name, which applications the menus show, and which of them
// have windows open. The one reader of desktop entries in the program.
namespace DesktopEntries {

// What one entry's [Desktop Entry] group says.
struct Entry {
    QString id;             // the desktop file id: its path under the folder, "/" as "-", e.g.
                            // "firefox-esr.desktop"
    QString name;           // Name, in the user's language when the entry has it
    QString type;           // "Application", "Link", "Directory"
    QString wmClass;        // StartupWMClass
    QString path;           // the entry file
    QString exec;           // Exec, string escapes undone; quoting and field codes as written
    QString tryExec;        // TryExec: the program whose presence says the entry is installed
    QString icon;           // Icon
    QStringList categories; // Categories: "Utility", "Calculator" ...
    QStringList actions;    // Actions: the ids of the entry's own actions, e.g. "quit"
    bool noDisplay = false;
    bool hidden = false; // the entry counts as deleted

    // The file name without ".desktop", which desktops match against window classes.
    QString baseName() const;
    // An application the menus offer: Type=Application, neither NoDisplay nor Hidden, named.
    bool isVisibleApplication() const;
};

// The XDG applications folders, the user's own first.
QStringList folders();

// One entry file; none when it cannot be read or has no [Desktop Entry] group.
std::optional<Entry> read(const QString& path);

// Every entry of `folders` (folders() when empty), subfolders included. An id found in an
// earlier folder shadows the same id in later ones, as the desktop does: a user's own copy
// with Hidden=true removes a system application. Unreadable folders add nothing.
QList<Entry> all(const QStringList& folders = {});

// The name of the entry for a window's class and instance ("firefox-esr" → "Firefox ESR"):
// an entry whose StartupWMClass is the class, else one whose file is named after the class or
// the instance, letter case ignored. Hidden and unnamed entries don't count.
std::optional<QString> nameForWindow(const QString& windowClass, const QString& instanceName,
                                     const QList<Entry>& entries);
// The entry itself that nameForWindow() names, by the same rules.
std::optional<Entry> entryForWindow(const QString& windowClass, const QString& instanceName,
                                    const QList<Entry>& entries);

// The application entry the user means by `name`: one whose Name is `name` exactly, else
// one whose Name equals it ignoring case, else one whose file is named so (letter case
// ignored, ".desktop" optional; "nautilus" also finds "org.gnome.Nautilus.desktop"). Only
// Type=Application entries that are not Hidden and have an Exec count; a visible one wins
// over a NoDisplay one of the same rank. None for a blank name.
std::optional<Entry> findApplication(const QString& name, const QList<Entry>& entries);

// Whether `name` names the entry's file as findApplication() compares it.
bool matchesFileName(const Entry& entry, const QString& name);

// The entry's Exec as an argument vector, the way desktops start it with no files: quoting
// undone, "%%" as "%", "%c" as the Name, "%k" as the entry's path, "%i" as "--icon <Icon>"
// (nothing without an Icon) and the file and URL codes left out. Empty when Exec is empty or
// badly quoted.
QStringList commandLine(const Entry& entry);

// The file names a running copy of the entry's program goes by, as /proc/<pid>/exe shows them
// ("keepassxc"): the program that Exec starts (after an `env` with its assignments) and the
// TryExec program, each as written and, when it is found (through PATH when given without a
// folder), as the file its links lead to. `flatpak run` starts the program of its --command=,
// else the command in the installed application's metadata (the user's installation, then the
// system's); /snap/bin/NAME starts the snap's program, known by NAME's application part. Shells
// and other launchers never count: an Exec that starts `sh -c ...` gives nothing of its own.
// Programs run by an interpreter (a Python script) show as the interpreter and are not known.
QStringList programNames(const Entry& entry);

// The names of the visible applications of `entries` (see isVisibleApplication), each once.
QStringList applicationNames(const QList<Entry>& entries);

// The names (from `entries`) of the applications whose windows the window manager lists as
// managed (_NET_CLIENT_LIST, oldest first), each once. Windows without a matching entry are
// left out. Empty without an X display or a window manager that publishes the list.
// `displayName` empty: $DISPLAY.
QStringList runningApplications(const QList<Entry>& entries, const QByteArray& displayName = {});

} // namespace DesktopEntries

} // namespace ixo

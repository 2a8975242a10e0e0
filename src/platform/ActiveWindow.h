#pragma once

#include "platform/DesktopEntries.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace ixo {

// The application whose window is active on the X11 desktop, as the window manager
// publishes it (_NET_ACTIVE_WINDOW). Main thread; a few quick round trips to the X server.
namespace ActiveWindow {

// The name a user knows the application by: the Name of its desktop entry (in the user's
// language where the entry has one), else the window's class name. None without an X
// display, a window manager that publishes the active window, or an active window.
// `displayName` empty: $DISPLAY.
std::optional<QString> applicationName(const QByteArray& displayName = {});

// The active window: its application's name (as applicationName() gives it, the entries looked
// up in `folders`, the XDG applications folders when empty) and its title (empty when it has
// none).
struct Front {
    QString application;
    QString title;
    // The process that made the window (_NET_WM_PID); 0 when the window does not say.
    qint64 pid = 0;
    // Its WM_CLASS: the class and the instance name.
    QString windowClass;
    QString instanceName;
    // The desktop file id of the application's entry ("firefox-esr.desktop"); empty when no
    // entry matches the window.
    QString entryId;
    // Its WM_WINDOW_ROLE, which tells an application's kinds of window apart ("browser" for a
    // browser's windows of pages); empty when it has none.
    QString role;
    // Whether it is an ordinary window: its _NET_WM_WINDOW_TYPE is normal or unset, and it is
    // transient for no other window (WM_TRANSIENT_FOR), as a dialog is.
    bool normal = true;
};
std::optional<Front> front(const QByteArray& displayName = {}, const QStringList& folders = {});
// The same with the entries already read (DesktopEntries::all()), for callers that look often.
std::optional<Front> front(const QByteArray& displayName,
                           const QList<DesktopEntries::Entry>& entries);

// The desktop entry name for a window class ("firefox-esr" → "Firefox ESR"), looked up in
// `folders` (the XDG applications folders when empty): an entry whose StartupWMClass is the
// class, else one whose file is named after it, letter case ignored. None when no entry matches.
std::optional<QString> desktopEntryName(const QString& windowClass,
                                        const QString& instanceName = {},
                                        const QStringList& folders = {});

} // namespace ActiveWindow

} // namespace ixo

#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>

namespace ixo {

// A top-level window the window manager manages, as its client list gives it.
struct ClientWindow {
    std::uint32_t id = 0;
    // The class part of WM_CLASS ("Gnome-control-center"); empty when the window has none.
    QString owner;
    // The instance part of WM_CLASS ("gnome-control-center").
    QString instance;
    // The window's frame in root coordinates, top left based; empty when unknown.
    QRect bounds;
};

// The window manager's client windows (_NET_CLIENT_LIST_STACKING, bottom to top, or
// _NET_CLIENT_LIST where the stacking list is missing) of the X server at `display` (empty:
// $DISPLAY). None when the server or the window manager cannot say. Quick round trips: main
// thread is fine.
std::optional<QList<ClientWindow>> listClientWindows(const QByteArray& display = {});

// Whether a system permission prompt is on screen.
namespace SystemPrompt {

// The owners (WM_CLASS) of the windows the desktop asks for permissions in. X11 asks in none.
QSet<QString> owners();

// A window counts when its owner is one of `owners` and it is wider than 100 and taller than
// 60 (both strictly); windows without an owner or bounds are passed over. None: false.
bool showing(const std::optional<QList<ClientWindow>>& windows, const QSet<QString>& owners);

// The rule over the live client list and owners().
bool showing();

} // namespace SystemPrompt

} // namespace ixo

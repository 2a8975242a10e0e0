#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

namespace ixo {

// The window manager's list of application windows by title, and closing one of them as its
// close button would. Each call opens a connection of its own to the X server at `display`
// (empty: $DISPLAY); nothing without one.
namespace WindowList {

// The managed windows (_NET_CLIENT_LIST) whose title (_NET_WM_NAME, else WM_NAME) contains
// `text`, oldest first.
QList<std::uint32_t> titled(const QString& text, const QByteArray& display = {});

// Asks the window manager to close `window` (_NET_CLOSE_WINDOW): the application may still ask
// about unsaved work first. A window gone meanwhile is ignored.
void close(std::uint32_t window, const QByteArray& display = {});

} // namespace WindowList
} // namespace ixo

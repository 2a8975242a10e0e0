#pragma once

#include <QByteArray>
#include <QString>

struct xcb_connection_t;
struct xcb_screen_t;

namespace ixo {

// A connection of its own to an X server and the screen its display name picks.
struct XcbScreen {
    // Null when no server answers at the name or it has no such screen; `failure` says which.
    xcb_connection_t* x = nullptr;
    const xcb_screen_t* screen = nullptr;
    int number = 0;
    QString failure;
};

// Connects to `displayName` (empty: $DISPLAY). The caller owns the connection it answers and
// ends it with xcb_disconnect(); on failure nothing is left open.
XcbScreen connectXcb(const QByteArray& displayName);

} // namespace ixo

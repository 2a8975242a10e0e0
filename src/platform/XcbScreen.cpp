#include "platform/XcbScreen.h"

#include <xcb/xcb.h>

namespace ixo {

XcbScreen connectXcb(const QByteArray& displayName) {
    XcbScreen opened;
    int number = 0;
    xcb_connection_t* x =
        xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &number);
    if (xcb_connection_has_error(x)) {
        xcb_disconnect(x);
        const QByteArray shown = displayName.isEmpty() ? qgetenv("DISPLAY") : displayName;
        opened.failure =
            QStringLiteral("no X server answers at \"%1\"").arg(QString::fromLocal8Bit(shown));
        return opened;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(x));
    for (int i = 0; i < number && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem <= 0) {
        xcb_disconnect(x);
        opened.failure = QStringLiteral("the X server has no screen %1").arg(number);
        return opened;
    }
    opened.x = x;
    opened.screen = screens.data;
    opened.number = number;
    return opened;
}

} // namespace ixo

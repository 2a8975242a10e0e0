#include "platform/ActiveWindow.h"

#include "platform/DesktopEntries.h"
#include "platform/XInputConnection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

namespace ixo::ActiveWindow {

namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

std::optional<Window> activeWindow(Display* display) {
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", True);
    if (active == None) return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), active, 0, 1, False,
                                          XA_WINDOW, &type, &format, &count, &after, &data);
    std::optional<Window> window;
    if (status == Success && type == XA_WINDOW && format == 32 && count == 1 && data)
        window = *reinterpret_cast<Window*>(data);
    if (data) XFree(data);
    if (window && *window == None) return std::nullopt;
    return window;
}

} // namespace

std::optional<QString> desktopEntryName(const QString& windowClass, const QString& instanceName,
                                        const QStringList& folders) {
    if (windowClass.isEmpty() && instanceName.isEmpty()) return std::nullopt;
    return DesktopEntries::nameForWindow(windowClass, instanceName, DesktopEntries::all(folders));
}

std::optional<QString> applicationName(const QByteArray& displayName) {
    const QByteArray name = displayName.isEmpty() ? qgetenv("DISPLAY") : displayName;
    if (name.isEmpty()) return std::nullopt;
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(name.constData()));
    if (!display) return std::nullopt;
    // A window that closes between two requests makes a BadWindow error, which must not end
    // the process.
    XErrorTrap trap(display.get());
    std::optional<QString> result;
    if (const std::optional<Window> window = activeWindow(display.get())) {
        XClassHint hint{nullptr, nullptr};
        if (XGetClassHint(display.get(), *window, &hint)) {
            const QString instance = hint.res_name ? QString::fromLocal8Bit(hint.res_name) : QString();
            const QString windowClass = hint.res_class ? QString::fromLocal8Bit(hint.res_class) : QString();
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
            result = desktopEntryName(windowClass, instance);
            if (!result && !windowClass.isEmpty()) result = windowClass;
        }
    }
    trap.sync();
    trap.release();
    return result;
}

} // namespace ixo::ActiveWindow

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
    const std::vector<unsigned long> active = rootWindows(display, "_NET_ACTIVE_WINDOW", 1);
    if (active.empty()) return std::nullopt;
    return Window(active.front());
}

// The window's title: _NET_WM_NAME (UTF-8), else the older WM_NAME.
QString titleOf(Display* display, Window window) {
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    QString title;
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count,
                           &after, &data) == Success &&
        type == utf8 && format == 8 && data)
        title = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(count));
    if (data) XFree(data);
    if (!title.isEmpty()) return title;
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        title = QString::fromLocal8Bit(name);
        XFree(name);
    }
    return title;
}

// The process that made the window, as it says itself (_NET_WM_PID); 0 when it does not.
qint64 pidOf(Display* display, Window window) {
    const Atom property = XInternAtom(display, "_NET_WM_PID", True);
    if (property == None) return 0;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    qint64 pid = 0;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        type == XA_CARDINAL && format == 32 && count == 1 && data)
        pid = qint64(*reinterpret_cast<const unsigned long*>(data));
    if (data) XFree(data);
    return pid;
}

// The window's WM_WINDOW_ROLE; empty when it has none.
QString roleOf(Display* display, Window window) {
    const Atom property = XInternAtom(display, "WM_WINDOW_ROLE", True);
    if (property == None) return {};
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    QString role;
    if (XGetWindowProperty(display, window, property, 0, 256, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success &&
        format == 8 && data)
        role = QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(count));
    if (data) XFree(data);
    return role;
}

// Whether the window is an ordinary one: its first _NET_WM_WINDOW_TYPE (the one it prefers)
// is normal, or it names none, and it is transient for no other window.
bool isNormal(Display* display, Window window) {
    Window owner = None;
    if (XGetTransientForHint(display, window, &owner) && owner != None) return false;
    const Atom property = XInternAtom(display, "_NET_WM_WINDOW_TYPE", True);
    if (property == None) return true;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool normal = true;
    if (XGetWindowProperty(display, window, property, 0, 16, False, XA_ATOM, &type, &format, &count,
                           &after, &data) == Success &&
        type == XA_ATOM && format == 32 && count > 0 && data)
        normal = Atom(reinterpret_cast<const unsigned long*>(data)[0]) ==
                 XInternAtom(display, "_NET_WM_WINDOW_TYPE_NORMAL", False);
    if (data) XFree(data);
    return normal;
}

} // namespace

std::optional<QString> desktopEntryName(const QString& windowClass, const QString& instanceName,
                                        const QStringList& folders) {
    if (windowClass.isEmpty() && instanceName.isEmpty()) return std::nullopt;
    return DesktopEntries::nameForWindow(windowClass, instanceName, DesktopEntries::all(folders));
}

std::optional<QString> applicationName(const QByteArray& displayName) {
    const std::optional<Front> window = front(displayName);
    if (!window) return std::nullopt;
    return window->application;
}

std::optional<Front> front(const QByteArray& displayName, const QStringList& folders) {
    return front(displayName, DesktopEntries::all(folders));
}

std::optional<Front> front(const QByteArray& displayName,
                           const QList<DesktopEntries::Entry>& entries) {
    const QByteArray name = displayName.isEmpty() ? qgetenv("DISPLAY") : displayName;
    if (name.isEmpty()) return std::nullopt;
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(name.constData()));
    if (!display) return std::nullopt;
    // A window that closes between two requests makes a BadWindow error, which must not end
    // the process.
    XErrorTrap trap(display.get());
    std::optional<Front> result;
    if (const std::optional<Window> window = activeWindow(display.get())) {
        XClassHint hint{nullptr, nullptr};
        if (XGetClassHint(display.get(), *window, &hint)) {
            const QString instance =
                hint.res_name ? QString::fromLocal8Bit(hint.res_name) : QString();
            const QString windowClass =
                hint.res_class ? QString::fromLocal8Bit(hint.res_class) : QString();
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
            const std::optional<DesktopEntries::Entry> entry =
                windowClass.isEmpty() && instance.isEmpty()
                    ? std::nullopt
                    : DesktopEntries::entryForWindow(windowClass, instance, entries);
            std::optional<QString> application;
            if (entry)
                application = entry->name;
            else if (!windowClass.isEmpty())
                application = windowClass;
            if (application) {
                result.emplace();
                result->application = *application;
                result->title = titleOf(display.get(), *window);
                result->pid = pidOf(display.get(), *window);
                result->windowClass = windowClass;
                result->instanceName = instance;
                if (entry) result->entryId = entry->id;
                result->role = roleOf(display.get(), *window);
                result->normal = isNormal(display.get(), *window);
            }
        }
    }
    // A window gone meanwhile gives errors, not a name.
    if (trap.sync() != 0) result.reset();
    trap.release();
    return result;
}

} // namespace ixo::ActiveWindow

#include "XWindows.h"

// After the Qt headers: Xlib's macros would break them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace ixo::test {

namespace {

class Connection {
public:
    explicit Connection(const QByteArray& name)
        : display(XOpenDisplay(name.isEmpty() ? nullptr : name.constData())) {}
    ~Connection() {
        if (display) XCloseDisplay(display);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Display* display;
};

QString nameOf(Display* display, Window window) {
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count,
                           &after, &data) == Success &&
        data) {
        const QString name = QString::fromUtf8(reinterpret_cast<const char*>(data), int(count));
        XFree(data);
        if (type == utf8) return name;
    }
    char* plain = nullptr;
    if (XFetchName(display, window, &plain) && plain) {
        const QString name = QString::fromLocal8Bit(plain);
        XFree(plain);
        return name;
    }
    return {};
}

qint64 pidOf(Display* display, Window window) {
    const Atom netPid = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    qint64 pid = 0;
    if (XGetWindowProperty(display, window, netPid, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
        if (format == 32 && count == 1) pid = qint64(*reinterpret_cast<unsigned long*>(data));
        XFree(data);
    }
    return pid;
}

} // namespace

QList<XTopLevel> xTopLevels(const QByteArray& displayName) {
    Connection connection(displayName);
    Display* display = connection.display;
    if (!display) return {};
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    QList<XTopLevel> windows;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return windows;
    const Atom deleteAtom = XInternAtom(display, "WM_DELETE_WINDOW", False);
    for (unsigned int i = 0; i < count; ++i) {
        XTopLevel window;
        window.id = std::uint32_t(children[i]);
        window.name = nameOf(display, children[i]);
        window.pid = pidOf(display, children[i]);
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes))
            window.viewable = attributes.map_state == IsViewable;
        XSizeHints hints;
        long supplied = 0;
        if (XGetWMNormalHints(display, children[i], &hints, &supplied) && (hints.flags & PMinSize))
            window.minimumSize = QSize(hints.min_width, hints.min_height);
        Atom* protocols = nullptr;
        int protocolCount = 0;
        if (XGetWMProtocols(display, children[i], &protocols, &protocolCount)) {
            for (int p = 0; p < protocolCount; ++p)
                if (protocols[p] == deleteAtom) window.takesDelete = true;
            XFree(protocols);
        }
        windows << window;
    }
    if (children) XFree(children);
    return windows;
}

QList<XTopLevel> xViewableNamed(const QString& name, qint64 pid, const QByteArray& display) {
    QList<XTopLevel> named;
    for (const XTopLevel& window : xTopLevels(display))
        if (window.viewable && window.name == name && (pid == 0 || window.pid == pid))
            named << window;
    return named;
}

bool xSendDelete(std::uint32_t window, const QByteArray& displayName) {
    Connection connection(displayName);
    Display* display = connection.display;
    if (!display) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    return sent != 0;
}

} // namespace ixo::test

#include "XWindows.h"

#include <QGuiApplication>

#include <cstdlib>

// After the Qt headers: Xlib's macros would break them.
#include <xcb/composite.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace ixo::test {

namespace {

int ignoreError(Display*, XErrorEvent*) {
    return 0;
}

// A look at other programs' windows: one may go between listing it and reading it, which is
// no reason for Xlib's default handler to end the test process.
class Connection {
public:
    explicit Connection(const QByteArray& name)
        : display(XOpenDisplay(name.isEmpty() ? nullptr : name.constData())),
          previous(XSetErrorHandler(ignoreError)) {}
    ~Connection() {
        if (display) XCloseDisplay(display);
        XSetErrorHandler(previous);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Display* display;

private:
    XErrorHandler previous;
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

void placeWhereAsked(_XDisplay* display, std::uint32_t window, const QRect& area) {
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = area.x();
    hints.y = area.y();
    hints.width = area.width();
    hints.height = area.height();
    XSetWMNormalHints(display, Window(window), &hints);
}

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
        if (XGetWindowAttributes(display, children[i], &attributes)) {
            window.viewable = attributes.map_state == IsViewable;
            window.frame =
                QRect(attributes.x + attributes.border_width,
                      attributes.y + attributes.border_width, attributes.width, attributes.height);
        }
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

struct XLook::Link {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    xcb_window_t owner = 0;
};

namespace {

template <typename T> struct Freed {
    T* reply;
    ~Freed() { std::free(reply); }
};

QRegion shapeOf(xcb_connection_t* c, xcb_window_t window, xcb_shape_kind_t kind) {
    Freed<xcb_shape_get_rectangles_reply_t> reply{
        xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, window, kind), nullptr)};
    QRegion region;
    if (!reply.reply) return region;
    const xcb_rectangle_t* rects = xcb_shape_get_rectangles_rectangles(reply.reply);
    for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply.reply); ++i)
        region += QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
    return region;
}

} // namespace

XLook::XLook(const QByteArray& display) : link(new Link) {
    link->c = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
    link->root = xcb_setup_roots_iterator(xcb_get_setup(link->c)).data->root;
}

XLook::~XLook() {
    xcb_disconnect(link->c);
    delete link;
}

std::uint32_t XLook::root() const {
    return link->root;
}

QSize XLook::size(std::uint32_t window) const {
    Freed<xcb_get_geometry_reply_t> reply{
        xcb_get_geometry_reply(link->c, xcb_get_geometry(link->c, window), nullptr)};
    return reply.reply ? QSize(reply.reply->width, reply.reply->height) : QSize();
}

QRect XLook::frame(std::uint32_t window) const {
    const QList<std::uint32_t> extents = values(window, "_NET_FRAME_EXTENTS");
    const int left = extents.size() == 4 ? int(extents[0]) : 0;
    const int right = extents.size() == 4 ? int(extents[1]) : 0;
    const int top = extents.size() == 4 ? int(extents[2]) : 0;
    const int bottom = extents.size() == 4 ? int(extents[3]) : 0;
    const QPoint client = onRoot(window);
    const QSize inside = size(window);
    return QRect(client.x() - left, client.y() - top, inside.width() + left + right,
                 inside.height() + top + bottom);
}

bool XLook::keptOffScreen(std::uint32_t window) const {
    xcb_connection_t* c = link->c;
    Freed<xcb_composite_query_version_reply_t> version{
        xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr)};
    if (!version.reply) return false;
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    Freed<xcb_generic_error_t> refused{
        xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, window, pixmap))};
    if (refused.reply) return false;
    xcb_free_pixmap(c, pixmap);
    xcb_flush(c);
    return true;
}

std::uint32_t XLook::atom(const QByteArray& name) const {
    xcb_connection_t* c = link->c;
    Freed<xcb_intern_atom_reply_t> atom{xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 1, std::uint16_t(name.size()), name.constData()), nullptr)};
    return atom.reply ? atom.reply->atom : 0;
}

QList<std::uint32_t> XLook::values(std::uint32_t window, const QByteArray& name) const {
    xcb_connection_t* c = link->c;
    Freed<xcb_intern_atom_reply_t> atom{xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 1, std::uint16_t(name.size()), name.constData()), nullptr)};
    QList<std::uint32_t> values;
    if (!atom.reply || atom.reply->atom == XCB_NONE) return values;
    Freed<xcb_get_property_reply_t> reply{xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, atom.reply->atom, XCB_ATOM_ANY, 0, 65536), nullptr)};
    if (!reply.reply || reply.reply->format != 32) return values;
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.reply));
    for (int i = 0; i < xcb_get_property_value_length(reply.reply) / 4; ++i)
        values << data[i];
    return values;
}

QPoint XLook::onRoot(std::uint32_t window) const {
    Freed<xcb_translate_coordinates_reply_t> reply{xcb_translate_coordinates_reply(
        link->c, xcb_translate_coordinates(link->c, window, link->root, 0, 0), nullptr)};
    return reply.reply ? QPoint(reply.reply->dst_x, reply.reply->dst_y) : QPoint(-1, -1);
}

QRegion XLook::inputShape(std::uint32_t window) const {
    return shapeOf(link->c, window, XCB_SHAPE_SK_INPUT);
}

QRegion XLook::boundingShape(std::uint32_t window) const {
    return shapeOf(link->c, window, XCB_SHAPE_SK_BOUNDING);
}

std::uint32_t XLook::focus() const {
    Freed<xcb_get_input_focus_reply_t> reply{
        xcb_get_input_focus_reply(link->c, xcb_get_input_focus(link->c), nullptr)};
    return reply.reply ? reply.reply->focus : 0;
}

void XLook::ownCompositorSelection(bool own) {
    xcb_connection_t* c = link->c;
    const char name[] = "_NET_WM_CM_S0";
    Freed<xcb_intern_atom_reply_t> atom{
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr)};
    if (!atom.reply) return;
    if (own && !link->owner) {
        link->owner = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, link->owner, link->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    }
    xcb_set_selection_owner(c, own ? link->owner : XCB_NONE, atom.reply->atom, XCB_CURRENT_TIME);
    Freed<xcb_get_input_focus_reply_t> sync{
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)};
}

struct XRecordingWindow::Link {
    Display* display = nullptr;
};

XRecordingWindow::XRecordingWindow(const QRect& area, QColor colour, const QByteArray& name,
                                   qint64 pid, const QString& title)
    : link(new Link) {
    link->display = XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
    Display* display = link->display;
    if (!display) return;
    XSetWindowAttributes attributes{};
    attributes.background_pixel = colour.rgb() & 0xffffffu;
    attributes.event_mask = ButtonPressMask | KeyPressMask | StructureNotifyMask;
    window = XCreateWindow(display, DefaultRootWindow(display), area.x(), area.y(),
                           unsigned(area.width()), unsigned(area.height()), 0, 24, InputOutput,
                           CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    const QByteArray shownTitle =
        title.isEmpty() ? QByteArrayLiteral("Ixo test window below") : title.toUtf8();
    XStoreName(display, window, shownTitle.constData());
    if (pid != 0) {
        const long value = long(pid);
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL,
                        32, PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
    }
    // Placed where asked, also under a window manager.
    placeWhereAsked(display, std::uint32_t(window), area);
    XMapWindow(display, window);
    XSync(display, False);
}

XRecordingWindow::~XRecordingWindow() {
    if (link->display) {
        if (window) XDestroyWindow(link->display, window);
        XCloseDisplay(link->display);
    }
    delete link;
}

bool XRecordingWindow::viewable() const {
    if (!window) return false;
    XWindowAttributes attributes;
    return XGetWindowAttributes(link->display, window, &attributes) &&
           attributes.map_state == IsViewable;
}

void XRecordingWindow::poll() {
    Display* display = link->display;
    if (!display) return;
    XSync(display, False);
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == ButtonPress)
            presses << QPoint(event.xbutton.x_root, event.xbutton.y_root);
        else if (event.type == KeyPress) {
            ++keyPresses;
            char text[16] = {};
            KeySym keysym = 0;
            const int length = XLookupString(&event.xkey, text, sizeof text, &keysym, nullptr);
            typed += QString::fromLatin1(text, std::max(0, length));
        }
    }
}

void XRecordingWindow::raise() {
    if (!window) return;
    XRaiseWindow(link->display, window);
    XSync(link->display, False);
}

void XRecordingWindow::focus() {
    if (!window) return;
    XSetInputFocus(link->display, window, RevertToPointerRoot, CurrentTime);
    XSync(link->display, False);
}

void XRecordingWindow::setWindowClass(const QByteArray& instance, const QByteArray& windowClass) {
    if (!window) return;
    // "instance\0class\0", as XSetClassHint writes it.
    const QByteArray value = instance + '\0' + windowClass + '\0';
    XChangeProperty(link->display, window, XA_WM_CLASS, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(value.constData()), int(value.size()));
    XSync(link->display, False);
}

void XRecordingWindow::iconify() {
    if (!window) return;
    XIconifyWindow(link->display, window, DefaultScreen(link->display));
    XSync(link->display, False);
}

void XRecordingWindow::setUserTime(std::uint32_t time) {
    if (!window) return;
    const long value = long(time);
    XChangeProperty(link->display, window, XInternAtom(link->display, "_NET_WM_USER_TIME", False),
                    XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
    XSync(link->display, False);
}

void XRecordingWindow::activate() {
    if (!window) return;
    Display* display = link->display;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display, False);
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

bool xIconify(std::uint32_t window, const QByteArray& displayName) {
    Connection connection(displayName);
    Display* display = connection.display;
    if (!display) return false;
    const Status sent = XIconifyWindow(display, window, DefaultScreen(display));
    XSync(display, False);
    return sent != 0;
}

bool xDestroy(std::uint32_t window, const QByteArray& displayName) {
    Connection connection(displayName);
    Display* display = connection.display;
    if (!display) return false;
    XDestroyWindow(display, window);
    XSync(display, False);
    return true;
}

QString whyNoXvfbWindows() {
    if (qEnvironmentVariableIsEmpty("IXO_XVFB_DISPLAY"))
        return QStringLiteral("needs tests/support/with-xvfb");
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return QStringLiteral("needs QT_QPA_PLATFORM=xcb");
    return {};
}

} // namespace ixo::test

#include "platform/X11ClickTarget.h"

#include "platform/XInputConnection.h"

#include <QGuiApplication>
#include <QScreen>

#include <climits>
#include <cmath>

// After every Qt header: Xlib's macros (None, Bool, Status...) would break them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace ixo {

namespace {

double ratio() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

int device(double logical) {
    return int(std::lround(logical * ratio()));
}

} // namespace

class X11ClickTarget::State {
public:
    ~State() {
        if (!display) return;
        destroyWindow();
        XCloseDisplay(display);
    }

    void destroyWindow() {
        if (!window) return;
        XErrorTrap trap(display);
        XDestroyWindow(display, window);
        trap.sync();
        window = 0;
        count = 0;
    }

    // Reads what the server sent: the target's presses.
    void drain() {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != ButtonPress || event.xbutton.window != window ||
                event.xbutton.button != Button1)
                continue;
            if (count == INT_MAX) qFatal("The click target's count of presses overflowed");
            ++count;
        }
    }

    Display* display = nullptr;
    Window root = 0;
    Window window = 0;
    int count = 0;
};

X11ClickTarget::X11ClickTarget(std::unique_ptr<State> given) : state(std::move(given)) {}

X11ClickTarget::~X11ClickTarget() = default;

std::unique_ptr<X11ClickTarget> X11ClickTarget::open(const QByteArray& displayName) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    Display* display = XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData());
    if (!display) return nullptr;
    int event = 0, error = 0;
    if (!XShapeQueryExtension(display, &event, &error)) {
        XCloseDisplay(display);
        return nullptr;
    }
    auto state = std::make_unique<State>();
    state->display = display;
    state->root = DefaultRootWindow(display);
    return std::unique_ptr<X11ClickTarget>(new X11ClickTarget(std::move(state)));
}

bool X11ClickTarget::show(const QRect& frame, const QColor& colour) {
    State& s = *state;
    s.destroyWindow();
    if (frame.isEmpty()) return false;
    XErrorTrap trap(s.display);
    const int screen = DefaultScreen(s.display);
    XColor wanted;
    wanted.red = static_cast<unsigned short>(colour.red() * 257);
    wanted.green = static_cast<unsigned short>(colour.green() * 257);
    wanted.blue = static_cast<unsigned short>(colour.blue() * 257);
    wanted.flags = DoRed | DoGreen | DoBlue;
    const unsigned long pixel = XAllocColor(s.display, DefaultColormap(s.display, screen), &wanted)
                                    ? wanted.pixel
                                    : WhitePixel(s.display, screen);
    XSetWindowAttributes attributes;
    attributes.override_redirect = True;
    attributes.background_pixel = pixel;
    attributes.event_mask = ButtonPressMask;
    const Window made =
        XCreateWindow(s.display, s.root, device(frame.x()), device(frame.y()),
                      unsigned(std::max(1, device(frame.width()))),
                      unsigned(std::max(1, device(frame.height()))), 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    XStoreName(s.display, made, "Ixo click target");
    XMapRaised(s.display, made);
    if (trap.sync() != 0) {
        XDestroyWindow(s.display, made);
        trap.sync();
        return false;
    }
    s.window = made;
    s.count = 0;
    return true;
}

void X11ClickTarget::hide() {
    state->destroyWindow();
}

std::uint32_t X11ClickTarget::id() const {
    return std::uint32_t(state->window);
}

int X11ClickTarget::presses() {
    if (state->window) {
        XSync(state->display, False);
        state->drain();
    }
    return state->count;
}

std::uint32_t X11ClickTarget::topWindowAt(QPointF point) {
    State& s = *state;
    XErrorTrap trap(s.display);
    int x = 0, y = 0;
    Window child = 0;
    const bool same = XTranslateCoordinates(s.display, s.root, s.root, device(point.x()),
                                            device(point.y()), &x, &y, &child);
    if (trap.sync() != 0 || !same) return 0;
    return std::uint32_t(child);
}

std::optional<QRegion> X11ClickTarget::inputShape(std::uint32_t window) {
    State& s = *state;
    XErrorTrap trap(s.display);
    int count = 0, ordering = 0;
    XRectangle* rectangles =
        XShapeGetRectangles(s.display, Window(window), ShapeInput, &count, &ordering);
    const bool failed = trap.sync() != 0;
    QRegion region;
    const double r = ratio();
    for (int i = 0; i < count && rectangles; ++i) {
        const XRectangle& one = rectangles[i];
        region += QRectF(one.x / r, one.y / r, one.width / r, one.height / r).toAlignedRect();
    }
    if (rectangles) XFree(rectangles);
    if (failed) return std::nullopt;
    return region;
}

bool X11ClickTarget::keyboardGrabbedElsewhere() {
    State& s = *state;
    XErrorTrap trap(s.display);
    const int result =
        XGrabKeyboard(s.display, s.root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (result == GrabSuccess) XUngrabKeyboard(s.display, CurrentTime);
    trap.sync();
    return result == AlreadyGrabbed;
}

bool X11ClickTarget::hasKey(std::uint32_t keysym) {
    return XKeysymToKeycode(state->display, KeySym(keysym)) != 0;
}

} // namespace ixo

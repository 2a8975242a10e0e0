#include "platform/XInputConnection.h"

#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>

#include <algorithm>
#include <mutex>

// After every Qt header: Xlib's macros (None, Bool, Status, KeyPress...) would break them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace ixo {

namespace {

// Xlib calls the error handler on the thread whose request failed, so each thread keeps its
// own trap; the handler itself is per process, installed once and never taken away again.
struct TrapState {
    Display* trapped = nullptr;
    int firstError = 0;
};
thread_local TrapState trapState;
XErrorHandler previousHandler = nullptr;
std::once_flag handlerInstalled;

int onTrappedError(Display* display, XErrorEvent* error) {
    if (display == trapState.trapped) {
        if (!trapState.firstError) trapState.firstError = error->error_code;
        return 0;
    }
    return previousHandler ? previousHandler(display, error) : 0;
}

// Xlib's handler for a broken connection is per process too, and its default one ends the
// process. Ours returns for our own connections, so that the per-connection exit handler
// (XInputConnection::onConnectionLost) runs instead, and hands every other connection to the
// handler that was there before (Qt's, when it runs on X11).
class ConnectionLossGuard {
public:
    static void add(Display* display) {
        std::lock_guard lock(mutex);
        if (!installed) {
            previous = XSetIOErrorHandler(&ConnectionLossGuard::onLost);
            installed = true;
        }
        ours.insert(display);
    }
    static void forget(Display* display) {
        std::lock_guard lock(mutex);
        ours.erase(display);
    }

private:
    // Any thread whose connection breaks.
    static int onLost(Display* display) {
        XIOErrorHandler next = nullptr;
        {
            std::lock_guard lock(mutex);
            if (ours.count(display)) return 0;
            next = previous;
        }
        return next ? next(display) : 0;
    }

    static inline std::mutex mutex;
    static inline bool installed = false;
    static inline XIOErrorHandler previous = nullptr;
    static inline std::set<Display*> ours;
};

} // namespace

std::vector<unsigned long> rootWindows(Display* display, const char* property, long max) {
    std::vector<unsigned long> windows;
    const Atom atom = XInternAtom(display, property, True);
    if (atom == None) return windows;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), atom, 0, max, False,
                                          XA_WINDOW, &type, &format, &count, &after, &data);
    if (status == Success && type == XA_WINDOW && format == 32 && data) {
        // Format 32 properties come back as an array of longs, whatever the platform's width.
        const auto* ids = reinterpret_cast<const Window*>(data);
        for (unsigned long i = 0; i < count; ++i)
            if (ids[i] != None) windows.push_back(ids[i]);
    }
    if (data) XFree(data);
    return windows;
}

XErrorTrap::XErrorTrap(Display* display) : active(true) {
    std::call_once(handlerInstalled, [] { previousHandler = XSetErrorHandler(&onTrappedError); });
    trapState.trapped = display;
    trapState.firstError = 0;
}

int XErrorTrap::sync() {
    if (active && trapState.trapped) XSync(trapState.trapped, False);
    return trapState.firstError;
}

void XErrorTrap::release() {
    if (!active) return;
    active = false;
    trapState.trapped = nullptr;
}

XInputConnection::~XInputConnection() {
    if (notifier) {
        notifier->setEnabled(false);
        // Possibly inside the notifier's own signal: never delete it there.
        notifier->deleteLater();
    }
    if (context) context->deleteLater();
    if (!xDisplay) return;
    // A broken connection is left alone: Xlib cannot close it without failing again.
    if (broken) return;
    {
        XErrorTrap trap(xDisplay);
        XCloseDisplay(xDisplay); // releases our grabs and event selections on the server
    }
    ConnectionLossGuard::forget(xDisplay);
}

void XInputConnection::onConnectionLost(Display*, void* self) {
    // Inside Xlib: only note it. Returning (instead of exiting, Xlib's default) makes the
    // call in progress return, and we stop using the connection after it.
    static_cast<XInputConnection*>(self)->broken = true;
}

bool XInputConnection::open(const QByteArray& displayName, EventHandler eventHandler) {
    handler = std::move(eventHandler);
    xDisplay = XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData());
    if (!xDisplay) {
        failure = QStringLiteral("cannot connect to the X display");
        return false;
    }
    XSetIOErrorExitHandler(xDisplay, &XInputConnection::onConnectionLost, this);
    ConnectionLossGuard::add(xDisplay);
    rootWindow = DefaultRootWindow(xDisplay);

    int event = 0, error = 0;
    if (!XQueryExtension(xDisplay, "XInputExtension", &opcode, &event, &error)) {
        failure = QStringLiteral("the X server has no XInput extension");
        return false;
    }
    {
        XErrorTrap trap(xDisplay);
        int major = 2, minor = 2;
        const bool answered = XIQueryVersion(xDisplay, &major, &minor) == Success;
        if (trap.sync() || !answered || major * 100 + minor < 202) {
            failure = QStringLiteral("the X server lacks XInput 2.2");
            return false;
        }
    }
    loadKeymap();
    loadSyntheticDevices();
    if (!selectRawEvents({}) || broken) {
        failure = QStringLiteral("the X server refused to report input devices");
        return false;
    }

    context = new QObject();
    notifier = new QSocketNotifier(ConnectionNumber(xDisplay), QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->drain();
    });
    scheduleDrain();
    return true;
}

unsigned long XInputConnection::keysymOf(unsigned int keycode) const {
    return keycode < keycodeCount ? keysyms[keycode] : NoSymbol;
}

void XInputConnection::loadKeymap() {
    int minKeycode = 0, maxKeycode = 0;
    XDisplayKeycodes(xDisplay, &minKeycode, &maxKeycode);
    int perKeycode = 0;
    const int count = maxKeycode - minKeycode + 1;
    KeySym* map = XGetKeyboardMapping(xDisplay, KeyCode(minKeycode), count, &perKeycode);
    std::fill(keysyms.begin(), keysyms.end(), NoSymbol);
    if (!map) return;
    for (int i = 0; i < count && minKeycode + i < keycodeCount; ++i)
        keysyms[minKeycode + i] = perKeycode > 0 ? map[i * perKeycode] : NoSymbol;
    XFree(map);
}

// Programs post input through the XTEST devices of each master device ("Virtual core XTEST
// keyboard", "Virtual core XTEST pointer"); whatever comes from one of them may be ours.
void XInputConnection::loadSyntheticDevices() {
    syntheticDevices.clear();
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(xDisplay, XIAllDevices, &count);
    if (!devices) return;
    for (int i = 0; i < count; ++i) {
        const QByteArray name(devices[i].name);
        if ((devices[i].use == XISlaveKeyboard && name.endsWith("XTEST keyboard")) ||
            (devices[i].use == XISlavePointer && name.endsWith("XTEST pointer")))
            syntheticDevices.insert(devices[i].deviceid);
    }
    XIFreeDeviceInfo(devices);
}

bool XInputConnection::selectRawEvents(const std::vector<int>& rawTypes) {
    unsigned char hierarchy[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(hierarchy, XI_HierarchyChanged);
    unsigned char raw[XIMaskLen(XI_LASTEVENT)] = {};
    for (const int type : rawTypes)
        XISetMask(raw, type);
    XIEventMask masks[2];
    masks[0].deviceid = XIAllDevices;
    masks[0].mask_len = sizeof hierarchy;
    masks[0].mask = hierarchy;
    masks[1].deviceid = XIAllMasterDevices;
    masks[1].mask_len = sizeof raw;
    masks[1].mask = raw;
    XErrorTrap trap(xDisplay);
    XISelectEvents(xDisplay, rootWindow, masks, 2);
    const bool ok = trap.sync() == 0;
    trap.release();
    scheduleDrain();
    return ok;
}

void XInputConnection::scheduleDrain() {
    if (!context) return;
    QMetaObject::invokeMethod(
        context,
        [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->drain();
        },
        Qt::QueuedConnection);
}

void XInputConnection::drain() {
    // A handler may drop the owner's last reference to this connection.
    const auto keepAlive = shared_from_this();
    while (usable() && XPending(xDisplay) > 0) {
        XEvent event;
        XNextEvent(xDisplay, &event);
        if (broken) break;
        dispatch(event);
    }
    if (broken) markBroken();
}

void XInputConnection::dispatch(XEvent& event) {
    if (event.type == MappingNotify) {
        XRefreshKeyboardMapping(&event.xmapping);
        loadKeymap();
    }
    if (event.type != GenericEvent || event.xcookie.extension != opcode) {
        if (handler) handler(event);
        return;
    }
    if (!XGetEventData(xDisplay, &event.xcookie)) return;
    if (event.xcookie.evtype == XI_HierarchyChanged)
        loadSyntheticDevices();
    else if (handler)
        handler(event);
    // The handler may have found the connection broken; the data is ours to free either way.
    XFreeEventData(xDisplay, &event.xcookie);
}

void XInputConnection::markBroken() {
    broken = true;
    if (notifier) notifier->setEnabled(false);
    if (failure.isEmpty()) failure = QStringLiteral("the connection to the X server was lost");
}

} // namespace ixo

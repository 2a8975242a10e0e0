#include "platform/X11KeyEventSource.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>

#include <algorithm>
#include <bitset>
#include <map>
#include <mutex>
#include <set>
#include <vector>

// After every Qt header: Xlib's macros (None, Bool, Status, KeyPress...) would break them.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

namespace ixo {

namespace {

// Xlib reports protocol errors to one handler for the whole process, and its default handler
// ends the process. A trap stands in for it around our own requests, keeps the first error on
// our connection and hands errors on other connections (Qt's, a renderer's) to the handler
// that was there before. Main thread only; traps do not nest.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) {
        trapped = display;
        firstError = 0;
        previous = XSetErrorHandler(&ErrorTrap::onError);
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;
    ~ErrorTrap() { release(); }

    // Waits until the server has answered everything sent so far; the first error code, or 0.
    int sync() {
        if (trapped) XSync(trapped, False);
        return firstError;
    }
    void release() {
        if (!trapped) return;
        XSetErrorHandler(previous);
        trapped = nullptr;
    }

private:
    static int onError(Display* display, XErrorEvent* error) {
        if (display == trapped) {
            if (!firstError) firstError = error->error_code;
            return 0;
        }
        return previous ? previous(display, error) : 0;
    }

    static inline Display* trapped = nullptr;
    static inline int firstError = 0;
    static inline XErrorHandler previous = nullptr;
};

// Xlib's handler for a broken connection is per process too, and its default one ends the
// process. Ours returns for our own connections, so that the per-connection exit handler
// (Connection::onConnectionLost) runs instead, and hands every other connection to the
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

// XF86XK_Fn is written with a helper macro that the header undefines again at its end.
constexpr KeySym fnKeysym = 0x10081000 + 0x1D0;

Key keyForKeysym(KeySym keysym) {
    switch (keysym) {
    case XK_Escape:
        return Key::escape;
    case XK_space:
        return Key::space;
    case XK_Shift_L:
    case XK_Shift_R:
        return Key::shift;
    case XK_Control_L:
    case XK_Control_R:
        return Key::control;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
    // AltGr: the right Alt key of many layouts, and the right Option key on a Mac keyboard.
    case XK_ISO_Level3_Shift:
        return Key::option;
    case XK_Super_L:
    case XK_Super_R:
        return Key::command;
    case fnKeysym:
        return Key::function;
    default:
        return Key::other;
    }
}

constexpr int keycodeCount = 256;

} // namespace

class X11KeyEventSource::Connection : public std::enable_shared_from_this<Connection> {
public:
    ~Connection();

    bool open(const QByteArray& displayName);
    bool usable() const { return display && !broken; }

    std::uint64_t addWatch(Handler handler);
    std::uint64_t addHotkey(Key key, Modifiers modifiers, std::function<void()> action);
    void remove(std::uint64_t id);

    QString failure;

private:
    struct Hotkey {
        KeyCode keycode = 0;
        unsigned int modifiers = 0;
        std::vector<unsigned int> lockVariants;
        std::function<void()> action;
        bool down = false;
    };

    static void onConnectionLost(Display*, void* self);

    void loadKeymap();
    void loadModifierMasks();
    void loadSyntheticDevices();
    void seedHeldModifiers();
    bool selectEvents(bool raw);
    void scheduleDrain();
    void drain();
    void dispatch(XEvent& event);
    void onRawKey(const XIRawEvent& raw);
    void onCoreKey(const XKeyEvent& key, bool press);
    void deliver(const KeyEvent& event);
    void ungrab(const Hotkey& hotkey);
    void markBroken();
    Key keyFor(unsigned int keycode) const;
    Modifiers heldModifiers() const;

    Display* display = nullptr;
    Window root = 0;
    int xiOpcode = 0;
    bool broken = false;

    // Parent of the queued hand-overs: once it is gone, they no longer run.
    QObject* context = nullptr;
    QSocketNotifier* notifier = nullptr;

    std::uint64_t lastId = 0;
    std::map<std::uint64_t, Handler> watches;
    std::map<std::uint64_t, Hotkey> hotkeys;

    // First keysym of each keycode, by keycode.
    std::vector<KeySym> keysyms = std::vector<KeySym>(keycodeCount, NoSymbol);
    // Modifier keys that are down: raw events carry no modifier state of their own.
    std::bitset<keycodeCount> held;
    std::set<int> syntheticDevices;
    unsigned int altMask = Mod1Mask;
    unsigned int superMask = Mod4Mask;
    unsigned int numLockMask = Mod2Mask;
};

namespace {

class ConnectionRegistration final : public KeyEventSource::Registration {
public:
    ConnectionRegistration(std::weak_ptr<X11KeyEventSource::Connection> connection,
                           std::uint64_t id)
        : connection(std::move(connection)), id(id) {}
    ~ConnectionRegistration() override {
        if (auto live = connection.lock()) live->remove(id);
    }

private:
    std::weak_ptr<X11KeyEventSource::Connection> connection;
    std::uint64_t id;
};

} // namespace

X11KeyEventSource::Connection::~Connection() {
    if (notifier) {
        notifier->setEnabled(false);
        // Possibly inside the notifier's own signal: never delete it there.
        notifier->deleteLater();
    }
    if (context) context->deleteLater();
    if (!display) return;
    // A broken connection is left alone: Xlib cannot close it without failing again.
    if (broken) return;
    {
        ErrorTrap trap(display);
        XCloseDisplay(display); // releases our grabs and event selections on the server
    }
    ConnectionLossGuard::forget(display);
}

void X11KeyEventSource::Connection::onConnectionLost(Display*, void* self) {
    // Inside Xlib: only note it. Returning (instead of exiting, Xlib's default) makes the
    // call in progress return, and we stop using the connection after it.
    static_cast<Connection*>(self)->broken = true;
}

bool X11KeyEventSource::Connection::open(const QByteArray& displayName) {
    display = XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData());
    if (!display) {
        failure = QStringLiteral("cannot connect to the X display");
        return false;
    }
    XSetIOErrorExitHandler(display, &Connection::onConnectionLost, this);
    ConnectionLossGuard::add(display);
    root = DefaultRootWindow(display);

    int event = 0, error = 0;
    if (!XQueryExtension(display, "XInputExtension", &xiOpcode, &event, &error)) {
        failure = QStringLiteral("the X server has no XInput extension");
        return false;
    }
    {
        ErrorTrap trap(display);
        int major = 2, minor = 2;
        const bool answered = XIQueryVersion(display, &major, &minor) == Success;
        if (trap.sync() || !answered || major * 100 + minor < 202) {
            failure = QStringLiteral("the X server lacks XInput 2.2");
            return false;
        }
    }
    // Holding a hot key then gives one press, not a press and release per repeat.
    XkbSetDetectableAutoRepeat(display, True, nullptr);
    loadKeymap();
    loadModifierMasks();
    loadSyntheticDevices();
    if (!selectEvents(false) || broken) {
        failure = QStringLiteral("the X server refused to report input devices");
        return false;
    }

    context = new QObject();
    notifier = new QSocketNotifier(ConnectionNumber(display), QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->drain();
    });
    scheduleDrain();
    return true;
}

void X11KeyEventSource::Connection::loadKeymap() {
    int minKeycode = 0, maxKeycode = 0;
    XDisplayKeycodes(display, &minKeycode, &maxKeycode);
    int perKeycode = 0;
    const int count = maxKeycode - minKeycode + 1;
    KeySym* map = XGetKeyboardMapping(display, KeyCode(minKeycode), count, &perKeycode);
    std::fill(keysyms.begin(), keysyms.end(), NoSymbol);
    if (!map) return;
    for (int i = 0; i < count && minKeycode + i < keycodeCount; ++i)
        keysyms[minKeycode + i] = perKeycode > 0 ? map[i * perKeycode] : NoSymbol;
    XFree(map);
}

// Alt, Super and Num Lock sit on whichever ModN the keymap puts them.
void X11KeyEventSource::Connection::loadModifierMasks() {
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map) return;
    unsigned int alt = 0, super = 0, numLock = 0;
    for (int modifier = Mod1MapIndex; modifier <= Mod5MapIndex; ++modifier) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            const KeyCode keycode = map->modifiermap[modifier * map->max_keypermod + i];
            if (!keycode) continue;
            const KeySym keysym = keysyms[keycode];
            const unsigned int mask = 1u << modifier;
            if ((keysym == XK_Alt_L || keysym == XK_Alt_R) && !alt) alt = mask;
            if ((keysym == XK_Super_L || keysym == XK_Super_R) && !super) super = mask;
            if (keysym == XK_Num_Lock && !numLock) numLock = mask;
        }
    }
    XFreeModifiermap(map);
    altMask = alt;
    superMask = super;
    numLockMask = numLock;
}

// Programs post keys through the XTEST device of each master keyboard ("Virtual core XTEST
// keyboard"); whatever comes from one of them may be ours.
void X11KeyEventSource::Connection::loadSyntheticDevices() {
    syntheticDevices.clear();
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
    if (!devices) return;
    for (int i = 0; i < count; ++i) {
        if (devices[i].use == XISlaveKeyboard &&
            QByteArray(devices[i].name).endsWith("XTEST keyboard"))
            syntheticDevices.insert(devices[i].deviceid);
    }
    XIFreeDeviceInfo(devices);
}

// A watch may start while a modifier is already down; its release must not read as "nothing
// held" being new.
void X11KeyEventSource::Connection::seedHeldModifiers() {
    held.reset();
    char keys[32] = {};
    XQueryKeymap(display, keys);
    for (int keycode = 0; keycode < keycodeCount; ++keycode) {
        if ((keys[keycode / 8] >> (keycode % 8)) & 1) {
            if (isModifier(keyFor(keycode))) held.set(keycode);
        }
    }
}

// Device changes always; raw key events only while someone watches.
bool X11KeyEventSource::Connection::selectEvents(bool raw) {
    unsigned char hierarchy[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(hierarchy, XI_HierarchyChanged);
    unsigned char keys[XIMaskLen(XI_LASTEVENT)] = {};
    if (raw) {
        XISetMask(keys, XI_RawKeyPress);
        XISetMask(keys, XI_RawKeyRelease);
    }
    XIEventMask masks[2];
    masks[0].deviceid = XIAllDevices;
    masks[0].mask_len = sizeof hierarchy;
    masks[0].mask = hierarchy;
    masks[1].deviceid = XIAllMasterDevices;
    masks[1].mask_len = sizeof keys;
    masks[1].mask = keys;
    ErrorTrap trap(display);
    XISelectEvents(display, root, masks, 2);
    const bool ok = trap.sync() == 0;
    trap.release();
    scheduleDrain();
    return ok;
}

// A round trip may have queued events that the socket will not announce again.
void X11KeyEventSource::Connection::scheduleDrain() {
    if (!context) return;
    QMetaObject::invokeMethod(
        context,
        [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->drain();
        },
        Qt::QueuedConnection);
}

void X11KeyEventSource::Connection::drain() {
    // A handler may drop the last reference to the source.
    const auto keepAlive = shared_from_this();
    while (usable() && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (broken) break;
        dispatch(event);
    }
    if (broken) markBroken();
}

void X11KeyEventSource::Connection::markBroken() {
    broken = true;
    if (notifier) notifier->setEnabled(false);
    if (failure.isEmpty()) failure = QStringLiteral("the connection to the X server was lost");
}

void X11KeyEventSource::Connection::dispatch(XEvent& event) {
    switch (event.type) {
    case KeyPress:
        onCoreKey(event.xkey, true);
        return;
    case KeyRelease:
        onCoreKey(event.xkey, false);
        return;
    case MappingNotify:
        XRefreshKeyboardMapping(&event.xmapping);
        loadKeymap();
        loadModifierMasks();
        return;
    case GenericEvent:
        break;
    default:
        return;
    }
    if (event.xcookie.extension != xiOpcode || !XGetEventData(display, &event.xcookie)) return;
    const int type = event.xcookie.evtype;
    if (type == XI_RawKeyPress || type == XI_RawKeyRelease) {
        // Copied out: handlers may talk to the server, and the cookie is freed first.
        const XIRawEvent raw = *static_cast<XIRawEvent*>(event.xcookie.data);
        XFreeEventData(display, &event.xcookie);
        onRawKey(raw);
        return;
    }
    XFreeEventData(display, &event.xcookie);
    if (type == XI_HierarchyChanged) loadSyntheticDevices();
}

void X11KeyEventSource::Connection::onRawKey(const XIRawEvent& raw) {
    const unsigned int keycode = unsigned(raw.detail);
    if (keycode >= keycodeCount) return;
    KeyEvent event;
    event.kind = raw.evtype == XI_RawKeyPress ? KeyEvent::Kind::press : KeyEvent::Kind::release;
    event.key = keyFor(keycode);
    event.code = keycode;
    event.synthetic = syntheticDevices.count(raw.sourceid) > 0;
    if (isModifier(event.key)) {
        const bool press = event.kind == KeyEvent::Kind::press;
        // A modifier that repeats is no new press.
        if (press && held.test(keycode)) return;
        held.set(keycode, press);
    }
    event.modifiers = heldModifiers();
    deliver(event);
}

void X11KeyEventSource::Connection::deliver(const KeyEvent& event) {
    // Handlers may add or drop watches while this runs.
    std::vector<std::uint64_t> ids;
    ids.reserve(watches.size());
    for (const auto& [id, handler] : watches)
        ids.push_back(id);
    for (const std::uint64_t id : ids) {
        if (!usable()) return;
        const auto it = watches.find(id);
        if (it == watches.end()) continue;
        const Handler handler = it->second;
        handler(event);
    }
}

void X11KeyEventSource::Connection::onCoreKey(const XKeyEvent& key, bool press) {
    const unsigned int locks = LockMask | numLockMask;
    for (auto& [id, hotkey] : hotkeys) {
        if (key.keycode != hotkey.keycode) continue;
        if (!press) {
            hotkey.down = false;
            continue;
        }
        if ((key.state & ~locks & 0xff) != hotkey.modifiers || hotkey.down) continue;
        hotkey.down = true;
        QMetaObject::invokeMethod(
            context,
            [weak = weak_from_this(), id = id] {
                const auto self = weak.lock();
                if (!self) return;
                const auto it = self->hotkeys.find(id);
                if (it == self->hotkeys.end()) return;
                const auto action = it->second.action;
                if (action) action();
            },
            Qt::QueuedConnection);
    }
}

Key X11KeyEventSource::Connection::keyFor(unsigned int keycode) const {
    return keycode < keycodeCount ? keyForKeysym(keysyms[keycode]) : Key::other;
}

Modifiers X11KeyEventSource::Connection::heldModifiers() const {
    Modifiers modifiers;
    if (held.none()) return modifiers;
    for (int keycode = 0; keycode < keycodeCount; ++keycode)
        if (held.test(keycode)) modifiers |= modifierOf(keyFor(keycode));
    return modifiers;
}

std::uint64_t X11KeyEventSource::Connection::addWatch(Handler handler) {
    if (!usable()) return 0;
    if (watches.empty()) {
        seedHeldModifiers();
        if (!selectEvents(true)) return 0;
    }
    const std::uint64_t id = ++lastId;
    watches.emplace(id, std::move(handler));
    return id;
}

std::uint64_t X11KeyEventSource::Connection::addHotkey(Key key, Modifiers modifiers,
                                                       std::function<void()> action) {
    if (!usable()) return 0;
    KeySym keysym = NoSymbol;
    if (key == Key::space) keysym = XK_space;
    if (key == Key::escape) keysym = XK_Escape;
    const KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
    if (!keycode) return 0;

    Hotkey hotkey;
    hotkey.keycode = keycode;
    if (modifiers & Modifier::shift) hotkey.modifiers |= ShiftMask;
    if (modifiers & Modifier::control) hotkey.modifiers |= ControlMask;
    if (modifiers & Modifier::option) {
        if (!altMask) return 0;
        hotkey.modifiers |= altMask;
    }
    if (modifiers & Modifier::command) {
        if (!superMask) return 0;
        hotkey.modifiers |= superMask;
    }
    // No X modifier stands for fn.
    if (modifiers & Modifier::function) return 0;
    for (const unsigned int locks : {0u, unsigned(LockMask), numLockMask, LockMask | numLockMask})
        if (std::find(hotkey.lockVariants.begin(), hotkey.lockVariants.end(), locks) ==
            hotkey.lockVariants.end())
            hotkey.lockVariants.push_back(locks);
    hotkey.action = std::move(action);

    ErrorTrap trap(display);
    for (const unsigned int locks : hotkey.lockVariants)
        XGrabKey(display, hotkey.keycode, hotkey.modifiers | locks, root, False, GrabModeAsync,
                 GrabModeAsync);
    // BadAccess: another client holds the combination (with one of the lock variants at least).
    const bool refused = trap.sync() != 0;
    trap.release();
    if (refused || broken) {
        if (!broken) ungrab(hotkey);
        scheduleDrain();
        return 0;
    }
    scheduleDrain();
    const std::uint64_t id = ++lastId;
    hotkeys.emplace(id, std::move(hotkey));
    return id;
}

void X11KeyEventSource::Connection::ungrab(const Hotkey& hotkey) {
    ErrorTrap trap(display);
    for (const unsigned int locks : hotkey.lockVariants)
        XUngrabKey(display, hotkey.keycode, hotkey.modifiers | locks, root);
    trap.sync();
}

void X11KeyEventSource::Connection::remove(std::uint64_t id) {
    if (watches.erase(id)) {
        if (watches.empty() && usable()) selectEvents(false);
        return;
    }
    const auto it = hotkeys.find(id);
    if (it == hotkeys.end()) return;
    const Hotkey hotkey = std::move(it->second);
    hotkeys.erase(it);
    if (usable()) {
        ungrab(hotkey);
        scheduleDrain();
    }
}

X11KeyEventSource::X11KeyEventSource(const QByteArray& displayName)
    : connection(std::make_shared<Connection>()) {
    connection->open(displayName);
}

X11KeyEventSource::~X11KeyEventSource() = default;

bool X11KeyEventSource::isAvailable() const {
    return connection->usable() && connection->failure.isEmpty();
}

QString X11KeyEventSource::unavailableReason() const {
    return isAvailable() ? QString() : connection->failure;
}

std::unique_ptr<KeyEventSource::Registration> X11KeyEventSource::watch(Handler handler) {
    if (!isAvailable()) return nullptr;
    const std::uint64_t id = connection->addWatch(std::move(handler));
    if (!id) return nullptr;
    return std::make_unique<ConnectionRegistration>(connection, id);
}

std::unique_ptr<KeyEventSource::Registration>
X11KeyEventSource::registerHotkey(Key key, Modifiers modifiers, std::function<void()> action) {
    if (!isAvailable()) return nullptr;
    const std::uint64_t id = connection->addHotkey(key, modifiers, std::move(action));
    if (!id) return nullptr;
    return std::make_unique<ConnectionRegistration>(connection, id);
}

std::shared_ptr<KeyEventSource> makeDesktopKeyEventSource() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    return std::make_shared<X11KeyEventSource>();
}

} // namespace ixo

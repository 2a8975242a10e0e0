#include "platform/X11KeyEventSource.h"

#include "platform/XInputConnection.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <bitset>
#include <map>
#include <set>
#include <vector>

// After every Qt header: Xlib's macros (None, Bool, Status, KeyPress...) would break them.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

namespace ixo {

namespace {

// XF86XK_Fn is written with a helper macro that the header undefines again at its end.
constexpr KeySym fnKeysym = 0x10081000 + 0x1D0;

constexpr int keycodeCount = XInputConnection::keycodeCount;

// The character a symbol types, if it types one that is not a control character.
char32_t printable(std::uint32_t keysym) {
    const char32_t c = xkb_keysym_to_utf32(keysym);
    if (c < 0x20 || (c >= 0x7f && c < 0xa0)) return 0;
    return c;
}

} // namespace

Key X11KeyEventSource::keyOf(std::uint32_t keysym) {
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
    // AltGr: the right Alt key of many layouts, and the right Option key on a Mac keyboard;
    // Mode_switch is the older name some layouts still give it.
    case XK_ISO_Level3_Shift:
    case XK_Mode_switch:
        return Key::option;
    case XK_Super_L:
    case XK_Super_R:
    case XK_Hyper_L:
    case XK_Hyper_R:
        return Key::command;
    case fnKeysym:
        return Key::function;
    default:
        return Key::other;
    }
}

KeyEvent::Class X11KeyEventSource::classOf(std::uint32_t keysym) {
    using Class = KeyEvent::Class;
    switch (keysym) {
    case XK_Return:
    case XK_KP_Enter:
        return Class::enter;
    case XK_Tab:
    case XK_ISO_Left_Tab:
    case XK_KP_Tab:
        return Class::tab;
    case XK_BackSpace:
        return Class::backspace;
    case XK_Delete:
    case XK_KP_Delete:
        return Class::forwardDelete;
    case XK_Escape:
        return Class::escape;
    case XK_Home:
    case XK_KP_Home:
        return Class::home;
    case XK_End:
    case XK_KP_End:
        return Class::end;
    case XK_Prior:
    case XK_KP_Prior:
        return Class::pageUp;
    case XK_Next:
    case XK_KP_Next:
        return Class::pageDown;
    case XK_Left:
    case XK_KP_Left:
        return Class::left;
    case XK_Right:
    case XK_KP_Right:
        return Class::right;
    case XK_Up:
    case XK_KP_Up:
        return Class::up;
    case XK_Down:
    case XK_KP_Down:
        return Class::down;
    default:
        return printable(keysym) ? Class::characters : Class::other;
    }
}

QString X11KeyEventSource::shortcutNameOf(std::uint32_t keysym) {
    if (keysym == XK_space || keysym == XK_KP_Space) return QStringLiteral("Space");
    if (const char32_t c = printable(keysym)) return QString::fromUcs4(&c, 1).toUpper();
    char buffer[64] = {};
    const int length = xkb_keysym_get_name(keysym, buffer, sizeof buffer);
    if (length <= 0 || keysym == NoSymbol) return {};
    return QString::fromLatin1(buffer, std::min<int>(length, int(sizeof buffer) - 1));
}

class X11KeyEventSource::Connection : public std::enable_shared_from_this<Connection> {
public:
    ~Connection();

    bool open(const QByteArray& displayName);
    bool usable() const { return x && x->usable(); }
    QString failure() const {
        return x ? x->failure : QStringLiteral("cannot connect to the X display");
    }

    std::uint64_t addWatch(Handler handler);
    std::uint64_t addHotkey(Key key, Modifiers modifiers, std::function<void()> action);
    void remove(std::uint64_t id);

private:
    struct Hotkey {
        KeyCode keycode = 0;
        unsigned int modifiers = 0;
        std::vector<unsigned int> lockVariants;
        std::function<void()> action;
        bool down = false;
    };

    void loadModifierMasks();
    void seedHeldModifiers();
    bool selectEvents(bool raw);
    void dispatch(XEvent& event);
    void onRawKey(const XIRawEvent& raw);
    void onCoreKey(const XKeyEvent& key, bool press);
    void deliver(const KeyEvent& event);
    void ungrab(const Hotkey& hotkey);
    Key keyFor(unsigned int keycode) const;
    Modifiers heldModifiers() const;

    std::shared_ptr<XInputConnection> x;
    Display* display = nullptr;
    Window root = 0;

    // Parent of the queued hand-overs: once it is gone, they no longer run.
    QObject* context = nullptr;

    std::uint64_t lastId = 0;
    std::map<std::uint64_t, Handler> watches;
    std::map<std::uint64_t, Hotkey> hotkeys;

    // Modifier keys that are down: raw events carry no modifier state of their own.
    std::bitset<keycodeCount> held;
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
    if (context) context->deleteLater();
}

bool X11KeyEventSource::Connection::open(const QByteArray& displayName) {
    x = std::make_shared<XInputConnection>();
    const bool opened = x->open(displayName, [weak = weak_from_this()](XEvent& event) {
        if (auto self = weak.lock()) self->dispatch(event);
    });
    if (!opened) return false;
    display = x->display();
    root = x->root();
    // Holding a hot key then gives one press, not a press and release per repeat.
    XkbSetDetectableAutoRepeat(display, True, nullptr);
    loadModifierMasks();
    context = new QObject();
    return true;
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
            const KeySym keysym = x->keysymOf(keycode);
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

// Raw key events only while someone watches.
bool X11KeyEventSource::Connection::selectEvents(bool raw) {
    if (raw) return x->selectRawEvents({XI_RawKeyPress, XI_RawKeyRelease});
    return x->selectRawEvents({});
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
        // The connection has reloaded the keymap; the modifiers may sit elsewhere now.
        loadModifierMasks();
        return;
    case GenericEvent:
        break;
    default:
        return;
    }
    const int type = event.xcookie.evtype;
    if (type == XI_RawKeyPress || type == XI_RawKeyRelease) {
        // Copied out: handlers may talk to the server.
        const XIRawEvent raw = *static_cast<XIRawEvent*>(event.xcookie.data);
        onRawKey(raw);
    }
}

void X11KeyEventSource::Connection::onRawKey(const XIRawEvent& raw) {
    const unsigned int keycode = unsigned(raw.detail);
    if (keycode >= keycodeCount) return;
    KeyEvent event;
    event.kind = raw.evtype == XI_RawKeyPress ? KeyEvent::Kind::press : KeyEvent::Kind::release;
    event.key = keyFor(keycode);
    event.code = keycode;
    event.synthetic = x->isSynthetic(raw.sourceid);
    if (isModifier(event.key)) {
        const bool press = event.kind == KeyEvent::Kind::press;
        // A modifier that repeats is no new press.
        if (press && held.test(keycode)) return;
        held.set(keycode, press);
    }
    event.modifiers = heldModifiers();
    if (event.kind == KeyEvent::Kind::press) {
        // Only the key's class and, for a shortcut, its name leave here: never what it types.
        const KeySym keysym = x->keysymOf(keycode);
        event.keyClass = classOf(std::uint32_t(keysym));
        if (event.modifiers & (Modifier::control | Modifier::command))
            event.shortcutName = shortcutNameOf(std::uint32_t(keysym));
    }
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
    return keyOf(std::uint32_t(x->keysymOf(keycode)));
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

    XErrorTrap trap(display);
    for (const unsigned int locks : hotkey.lockVariants)
        XGrabKey(display, hotkey.keycode, hotkey.modifiers | locks, root, False, GrabModeAsync,
                 GrabModeAsync);
    // BadAccess: another client holds the combination (with one of the lock variants at least).
    const bool refused = trap.sync() != 0;
    trap.release();
    if (refused || !usable()) {
        if (usable()) ungrab(hotkey);
        x->scheduleDrain();
        return 0;
    }
    x->scheduleDrain();
    const std::uint64_t id = ++lastId;
    hotkeys.emplace(id, std::move(hotkey));
    return id;
}

void X11KeyEventSource::Connection::ungrab(const Hotkey& hotkey) {
    XErrorTrap trap(display);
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
        x->scheduleDrain();
    }
}

X11KeyEventSource::X11KeyEventSource(const QByteArray& displayName)
    : connection(std::make_shared<Connection>()) {
    connection->open(displayName);
}

X11KeyEventSource::~X11KeyEventSource() = default;

bool X11KeyEventSource::isAvailable() const {
    return connection->usable();
}

QString X11KeyEventSource::unavailableReason() const {
    return isAvailable() ? QString() : connection->failure();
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

#include "platform/X11InputPoster.h"

#include "base/Log.h"
#include "platform/PostedEventLedger.h"
#include "platform/XInputConnection.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

// After every Qt header: Xlib's macros (None, Bool, Status, KeyPress...) would break them.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace ixo {

namespace {

using Modifier = InputPoster::Modifier;
using Modifiers = InputPoster::Modifiers;

constexpr Modifier allModifiers[] = {Modifier::shift, Modifier::control, Modifier::alt,
                                     Modifier::super};

std::uint32_t keysymOfModifier(Modifier modifier) {
    switch (modifier) {
    case Modifier::shift:
        return Keysym::shiftL;
    case Modifier::control:
        return Keysym::controlL;
    case Modifier::alt:
        return Keysym::altL;
    case Modifier::super:
        return Keysym::superL;
    }
    return 0;
}

// The modifier a key is, if it is one.
Modifiers modifierOfKeysym(std::uint32_t keysym) {
    switch (keysym) {
    case Keysym::shiftL:
    case Keysym::shiftR:
        return Modifier::shift;
    case Keysym::controlL:
    case Keysym::controlR:
        return Modifier::control;
    case Keysym::altL:
    case Keysym::altR:
    case Keysym::metaL:
    case Keysym::metaR:
        return Modifier::alt;
    case Keysym::superL:
    case Keysym::superR:
        return Modifier::super;
    default:
        return {};
    }
}

// C0 and C1 control characters have no key that types them; a stray escape or bell in a
// text is left out rather than sent as a meaningless keysym.
bool isControlCharacter(char32_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

double devicePixelRatio() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

} // namespace

class X11InputPoster::State : public std::enable_shared_from_this<State> {
public:
    State(std::shared_ptr<PostedEventLedger> ledger, QByteArray displayName)
        : ledger(std::move(ledger)), displayName(std::move(displayName)) {}

    // Opens the connection when there is none or it broke. False when the desktop cannot be
    // reached; the event is then skipped.
    bool connect();
    void shutDown();

    std::optional<QPointF> pointerLocation();
    void move(QPointF to, Modifiers held);
    void button(int number, bool down, QPointF at, Modifiers held);
    void scroll(double dx, double dy, Modifiers held);
    void key(std::uint32_t keysym, bool down, Modifiers held);
    void text(const QString& text, Modifiers held);

    QString failure;

private:
    // A key that types a keysym: its keycode and whether Shift selects it.
    struct KeyPlace {
        unsigned int keycode = 0;
        bool shifted = false;
    };
    struct Borrowed {
        std::uint32_t keysym = 0;
        Clock::Duration lastUsed{};
        int down = 0;
    };

    Display* display() const { return x->display(); }
    void finish(XErrorTrap& trap);

    void loadKeymap();
    std::optional<KeyPlace> findKey(std::uint32_t keysym);
    // A key for `keysym`: the layout's own, or a spare keycode mapped to it.
    std::optional<KeyPlace> keyFor(std::uint32_t keysym, XErrorTrap& trap);
    unsigned int borrow(std::uint32_t keysym, XErrorTrap& trap);
    void clearBorrowed(unsigned int keycode);
    void scheduleClearing();
    void clearIdleBorrowed();

    void fakeKey(unsigned int keycode, bool down);
    void fakeMotion(QPointF to);
    void fakeButton(int number, bool down);
    // Holds the modifiers `wanted` around `post`: presses those that are up, and with
    // `exact` also lifts the poster's other held modifiers; puts everything back afterwards.
    // `own` is the modifier that the posted key itself is, which is left alone.
    void withModifiers(Modifiers wanted, bool exact, Modifiers own,
                       const std::function<void()>& post);
    std::optional<QPoint> devicePointer();

    std::shared_ptr<PostedEventLedger> ledger;
    QByteArray displayName;
    std::shared_ptr<XInputConnection> x;
    bool loggedFailure = false;

    int minKeycode = 0;
    int maxKeycode = -1;
    int perKeycode = 0;
    std::vector<unsigned long> keymap;
    bool keymapStale = true;
    // Keycodes the layout leaves empty, highest first, and which of them hold a borrowed
    // character now.
    std::vector<unsigned int> spares;
    std::map<unsigned int, Borrowed> borrowed;
    Clock::TimerId clearingTimer = 0;

    // Modifiers held through key(), with the keycode that holds each; keys and buttons down.
    std::map<Modifier, unsigned int> heldModifiers;
    std::map<std::uint32_t, unsigned int> keysDown;
    std::set<int> buttonsDown;

    // Scroll distance not yet posted as whole wheel clicks, and the direction it was for.
    double restX = 0, restY = 0;
    int directionX = 0, directionY = 0;
};

bool X11InputPoster::State::connect() {
    if (x && x->usable()) return true;
    if (x) {
        // The server went away: whatever it held for us went with it.
        x.reset();
        borrowed.clear();
        heldModifiers.clear();
        keysDown.clear();
        buttonsDown.clear();
        keymapStale = true;
        spares.clear();
    }
    auto connection = std::make_shared<XInputConnection>();
    const bool opened = connection->open(displayName, [weak = weak_from_this()](XEvent& event) {
        // Another program (or we) changed the layout: read it again before the next key.
        if (event.type != MappingNotify) return;
        if (auto self = weak.lock()) self->keymapStale = true;
    });
    if (!opened) {
        failure = connection->failure;
        if (!loggedFailure) Log::error(QStringLiteral("Ixo cannot post input: ") + failure);
        loggedFailure = true;
        return false;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(connection->display(), &event, &error, &major, &minor)) {
        failure = QStringLiteral("the X server has no XTEST extension");
        if (!loggedFailure) Log::error(QStringLiteral("Ixo cannot post input: ") + failure);
        loggedFailure = true;
        return false;
    }
    // Our events go through even while another client holds a server grab.
    XTestGrabControl(connection->display(), True);
    x = std::move(connection);
    failure.clear();
    loggedFailure = false;
    return true;
}

void X11InputPoster::State::finish(XErrorTrap& trap) {
    // Waits until the server has made the events, so the next step's pause counts from
    // there, and reads back any error now rather than in someone else's call.
    trap.sync();
    trap.release();
    x->scheduleDrain();
}

void X11InputPoster::State::shutDown() {
    if (clearingTimer) Clock::instance().cancel(clearingTimer);
    clearingTimer = 0;
    if (!x || !x->usable()) return;
    XErrorTrap trap(display());
    for (const int number : std::set<int>(buttonsDown))
        fakeButton(number, false);
    for (const auto& [keysym, keycode] : std::map<std::uint32_t, unsigned int>(keysDown))
        fakeKey(keycode, false);
    keysDown.clear();
    heldModifiers.clear();
    for (const auto& [keycode, entry] : std::map<unsigned int, Borrowed>(borrowed))
        clearBorrowed(keycode);
    trap.sync();
}

void X11InputPoster::State::loadKeymap() {
    keymapStale = false;
    XDisplayKeycodes(display(), &minKeycode, &maxKeycode);
    const int count = maxKeycode - minKeycode + 1;
    KeySym* map = XGetKeyboardMapping(display(), KeyCode(minKeycode), count, &perKeycode);
    keymap.clear();
    spares.clear();
    if (!map || perKeycode <= 0) {
        if (map) XFree(map);
        perKeycode = 0;
        return;
    }
    keymap.assign(map, map + std::size_t(count) * std::size_t(perKeycode));
    XFree(map);
    for (int code = maxKeycode; code >= minKeycode; --code) {
        const auto first = keymap.begin() + std::ptrdiff_t(code - minKeycode) * perKeycode;
        const bool empty =
            std::all_of(first, first + perKeycode, [](unsigned long s) { return s == NoSymbol; });
        // A keycode we mapped ourselves is still ours to use.
        if (empty || borrowed.count(unsigned(code))) spares.push_back(unsigned(code));
    }
    // A borrowed keycode the layout no longer has (a new layout was loaded) is forgotten.
    for (auto it = borrowed.begin(); it != borrowed.end();) {
        if (std::find(spares.begin(), spares.end(), it->first) == spares.end())
            it = borrowed.erase(it);
        else
            ++it;
    }
}

std::optional<X11InputPoster::State::KeyPlace>
X11InputPoster::State::findKey(std::uint32_t keysym) {
    if (keymapStale) loadKeymap();
    if (perKeycode <= 0 || keysym == NoSymbol) return std::nullopt;
    // The first group's two levels: plain, then with Shift.
    const int levels = std::min(perKeycode, 2);
    for (int level = 0; level < levels; ++level) {
        for (int code = minKeycode; code <= maxKeycode; ++code) {
            if (keymap[std::size_t(code - minKeycode) * perKeycode + level] == keysym)
                return KeyPlace{unsigned(code), level == 1};
        }
    }
    return std::nullopt;
}

std::optional<X11InputPoster::State::KeyPlace> X11InputPoster::State::keyFor(std::uint32_t keysym,
                                                                             XErrorTrap& trap) {
    if (auto place = findKey(keysym)) {
        const auto spare = borrowed.find(place->keycode);
        if (spare != borrowed.end()) spare->second.lastUsed = Clock::instance().monotonicNow();
        return place;
    }
    const unsigned int keycode = borrow(keysym, trap);
    if (!keycode) return std::nullopt;
    return KeyPlace{keycode, false};
}

unsigned int X11InputPoster::State::borrow(std::uint32_t keysym, XErrorTrap& trap) {
    // A free spare first, else the one used least recently that is not held down.
    unsigned int chosen = 0;
    for (const unsigned int code : spares) {
        if (!borrowed.count(code)) {
            chosen = code;
            break;
        }
    }
    if (!chosen) {
        Clock::Duration oldest = Clock::Duration::max();
        for (const auto& [code, entry] : borrowed) {
            if (entry.down == 0 && entry.lastUsed < oldest) {
                oldest = entry.lastUsed;
                chosen = code;
            }
        }
    }
    if (!chosen) {
        Log::info(QStringLiteral("No spare key to type a character the keyboard layout lacks"));
        return 0;
    }
    // The same keysym on both levels, so a held Shift does not change what the key types.
    KeySym both[2] = {KeySym(keysym), KeySym(keysym)};
    const int errorsBefore = trap.sync();
    XChangeKeyboardMapping(display(), int(chosen), 2, both, 1);
    if (!errorsBefore && trap.sync()) return 0;
    const std::size_t first = std::size_t(int(chosen) - minKeycode) * perKeycode;
    std::fill(keymap.begin() + std::ptrdiff_t(first),
              keymap.begin() + std::ptrdiff_t(first + perKeycode), NoSymbol);
    for (int level = 0; level < std::min(perKeycode, 2); ++level)
        keymap[first + std::size_t(level)] = keysym;
    borrowed[chosen] = Borrowed{keysym, Clock::instance().monotonicNow(), 0};
    scheduleClearing();
    return chosen;
}

void X11InputPoster::State::clearBorrowed(unsigned int keycode) {
    KeySym none = NoSymbol;
    XChangeKeyboardMapping(display(), int(keycode), 1, &none, 1);
    borrowed.erase(keycode);
    if (perKeycode > 0 && int(keycode) >= minKeycode && int(keycode) <= maxKeycode) {
        const std::size_t first = std::size_t(int(keycode) - minKeycode) * perKeycode;
        std::fill(keymap.begin() + std::ptrdiff_t(first),
                  keymap.begin() + std::ptrdiff_t(first + perKeycode), NoSymbol);
    }
}

void X11InputPoster::State::scheduleClearing() {
    if (clearingTimer) return;
    clearingTimer = Clock::instance().schedule(spareKeyHold, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->clearingTimer = 0;
            self->clearIdleBorrowed();
        }
    });
}

void X11InputPoster::State::clearIdleBorrowed() {
    if (!x || !x->usable()) {
        borrowed.clear();
        return;
    }
    const Clock::Duration now = Clock::instance().monotonicNow();
    XErrorTrap trap(display());
    for (const auto& [keycode, entry] : std::map<unsigned int, Borrowed>(borrowed)) {
        if (entry.down == 0 && now - entry.lastUsed >= spareKeyHold) clearBorrowed(keycode);
    }
    finish(trap);
    if (!borrowed.empty()) scheduleClearing();
}

void X11InputPoster::State::fakeKey(unsigned int keycode, bool down) {
    if (ledger)
        ledger->record(down ? PostedEventLedger::Kind::keyPress
                            : PostedEventLedger::Kind::keyRelease,
                       keycode);
    XTestFakeKeyEvent(display(), keycode, down ? True : False, CurrentTime);
}

void X11InputPoster::State::fakeMotion(QPointF to) {
    const double ratio = devicePixelRatio();
    const QPoint device(int(std::lround(to.x() * ratio)), int(std::lround(to.y() * ratio)));
    // A motion to where the pointer already is makes no event to claim.
    if (devicePointer() == device) return;
    if (ledger) ledger->record(PostedEventLedger::Kind::pointerMotion, 0);
    XTestFakeMotionEvent(display(), -1, device.x(), device.y(), CurrentTime);
}

void X11InputPoster::State::fakeButton(int number, bool down) {
    if (ledger)
        ledger->record(down ? PostedEventLedger::Kind::buttonPress
                            : PostedEventLedger::Kind::buttonRelease,
                       std::uint32_t(number));
    XTestFakeButtonEvent(display(), unsigned(number), down ? True : False, CurrentTime);
    if (down)
        buttonsDown.insert(number);
    else
        buttonsDown.erase(number);
}

void X11InputPoster::State::withModifiers(Modifiers wanted, bool exact, Modifiers own,
                                          const std::function<void()>& post) {
    std::vector<unsigned int> pressed, lifted;
    for (const Modifier modifier : allModifiers) {
        if (own & modifier) continue;
        const auto held = heldModifiers.find(modifier);
        if ((wanted & modifier) && held == heldModifiers.end()) {
            const auto place = findKey(keysymOfModifier(modifier));
            if (!place) continue;
            fakeKey(place->keycode, true);
            pressed.push_back(place->keycode);
        } else if (exact && !(wanted & modifier) && held != heldModifiers.end()) {
            fakeKey(held->second, false);
            lifted.push_back(held->second);
        }
    }
    post();
    for (auto it = pressed.rbegin(); it != pressed.rend(); ++it)
        fakeKey(*it, false);
    for (auto it = lifted.rbegin(); it != lifted.rend(); ++it)
        fakeKey(*it, true);
}

std::optional<QPoint> X11InputPoster::State::devicePointer() {
    Window rootReturn = 0, child = 0;
    int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
    unsigned int buttons = 0;
    const bool same = XQueryPointer(display(), x->root(), &rootReturn, &child, &rootX, &rootY,
                                    &windowX, &windowY, &buttons);
    if (!same || !x->usable()) return std::nullopt;
    return QPoint(rootX, rootY);
}

std::optional<QPointF> X11InputPoster::State::pointerLocation() {
    if (!connect()) return std::nullopt;
    XErrorTrap trap(display());
    const std::optional<QPoint> device = devicePointer();
    const bool failed = trap.sync() != 0;
    trap.release();
    if (!device || failed) return std::nullopt;
    const double ratio = devicePixelRatio();
    return QPointF(device->x() / ratio, device->y() / ratio);
}

void X11InputPoster::State::move(QPointF to, Modifiers held) {
    if (!connect()) return;
    XErrorTrap trap(display());
    withModifiers(held, false, {}, [&] { fakeMotion(to); });
    finish(trap);
}

void X11InputPoster::State::button(int number, bool down, QPointF at, Modifiers held) {
    if (!connect()) return;
    XErrorTrap trap(display());
    fakeMotion(at);
    withModifiers(held, false, {}, [&] { fakeButton(number, down); });
    finish(trap);
}

void X11InputPoster::State::scroll(double dx, double dy, Modifiers held) {
    if (!connect()) return;
    // Whole clicks for the distance plus what was left over, rounded to the nearest; what
    // is left now is carried on, unless the next scroll goes the other way.
    const auto clicks = [](double distance, double& rest, int& direction) {
        if (!std::isfinite(distance) || distance == 0) return 0L;
        const int sign = distance > 0 ? 1 : -1;
        if (sign != direction) rest = 0;
        direction = sign;
        const double total = rest + distance;
        const long whole = std::clamp(std::lround(total / pixelsPerWheelClick), -100L, 100L);
        rest = total - double(whole) * pixelsPerWheelClick;
        return whole;
    };
    const long down = clicks(dy, restY, directionY);
    const long right = clicks(dx, restX, directionX);
    if (down == 0 && right == 0) return;
    XErrorTrap trap(display());
    withModifiers(held, false, {}, [&] {
        const int vertical = down > 0 ? 5 : 4;
        for (long i = 0; i < std::labs(down); ++i) {
            fakeButton(vertical, true);
            fakeButton(vertical, false);
        }
        const int horizontal = right > 0 ? 7 : 6;
        for (long i = 0; i < std::labs(right); ++i) {
            fakeButton(horizontal, true);
            fakeButton(horizontal, false);
        }
    });
    finish(trap);
}

void X11InputPoster::State::key(std::uint32_t keysym, bool down, Modifiers held) {
    if (!connect()) return;
    XErrorTrap trap(display());
    std::optional<KeyPlace> place;
    const auto wasDown = keysDown.find(keysym);
    if (!down && wasDown != keysDown.end()) {
        // Released with the key it was pressed with, even if the layout changed meanwhile.
        place = KeyPlace{wasDown->second, false};
        keysDown.erase(wasDown);
    } else {
        place = keyFor(keysym, trap);
        // A key on the upper level would need Shift for as long as it is held; a spare key
        // types it on its own.
        if (place && place->shifted) {
            const unsigned int spare = borrow(keysym, trap);
            place = spare ? std::optional<KeyPlace>(KeyPlace{spare, false}) : std::nullopt;
        }
    }
    if (!place) {
        finish(trap);
        return;
    }
    const Modifiers own = modifierOfKeysym(keysym);
    withModifiers(held, true, own, [&] { fakeKey(place->keycode, down); });
    if (down) keysDown[keysym] = place->keycode;
    const auto spare = borrowed.find(place->keycode);
    if (spare != borrowed.end()) {
        spare->second.down = std::max(0, spare->second.down + (down ? 1 : -1));
        spare->second.lastUsed = Clock::instance().monotonicNow();
        if (!down) scheduleClearing();
    }
    for (const Modifier modifier : allModifiers) {
        if (!(own & modifier)) continue;
        if (down)
            heldModifiers[modifier] = place->keycode;
        else
            heldModifiers.erase(modifier);
    }
    finish(trap);
}

void X11InputPoster::State::text(const QString& text, Modifiers held) {
    if (!connect()) return;
    XErrorTrap trap(display());
    for (const char32_t c : text.toUcs4()) {
        if (isControlCharacter(c)) continue;
        const std::uint32_t keysym = Keysym::ofCodePoint(c);
        const std::optional<KeyPlace> place = keyFor(keysym, trap);
        if (!place) continue;
        const Modifiers wanted = place->shifted ? held | Modifier::shift : held;
        withModifiers(wanted, true, {}, [&] {
            fakeKey(place->keycode, true);
            fakeKey(place->keycode, false);
        });
    }
    finish(trap);
}

X11InputPoster::X11InputPoster(std::shared_ptr<PostedEventLedger> ledger,
                               const QByteArray& displayName)
    : state(std::make_shared<State>(std::move(ledger), displayName)) {}

X11InputPoster::~X11InputPoster() {
    state->shutDown();
}

std::optional<QPointF> X11InputPoster::pointerLocation() {
    return state->pointerLocation();
}

void X11InputPoster::move(QPointF to, Modifiers held) {
    state->move(to, held);
}

void X11InputPoster::button(int number, bool down, QPointF at, Modifiers held) {
    state->button(number, down, at, held);
}

void X11InputPoster::scroll(double dx, double dy, Modifiers held) {
    state->scroll(dx, dy, held);
}

void X11InputPoster::key(std::uint32_t keysym, bool down, Modifiers held) {
    state->key(keysym, down, held);
}

void X11InputPoster::text(const QString& text, Modifiers held) {
    state->text(text, held);
}

QString X11InputPoster::unavailableReason() const {
    return state->failure;
}

std::shared_ptr<InputPoster> makeDesktopInputPoster(std::shared_ptr<PostedEventLedger> ledger) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    return std::make_shared<X11InputPoster>(std::move(ledger));
}

} // namespace ixo

#pragma once

#include <QFlags>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace ixo {

// The keys that the hot-key features tell apart. Every other key is `other`; its device code
// still travels in KeyEvent::code, but nothing above the platform layer looks at it.
enum class Key : std::uint8_t {
    other,
    escape,
    space,
    // Modifiers. Left and right keys of a modifier are the same Key.
    shift,
    control,
    option,   // Alt (and AltGr, the right Alt of many layouts)
    command,  // Super
    function, // fn, where the keyboard reports it at all
};

// The modifiers that count as held. Lock keys (Caps Lock, Num Lock) are not among them.
enum class Modifier : std::uint8_t {
    shift = 1 << 0,
    control = 1 << 1,
    option = 1 << 2,
    command = 1 << 3,
    function = 1 << 4,
};
Q_DECLARE_FLAGS(Modifiers, Modifier)
Q_DECLARE_OPERATORS_FOR_FLAGS(Modifiers)

constexpr bool isModifier(Key key) {
    return key >= Key::shift;
}
// The flag held while a modifier key is down; none for other keys.
constexpr Modifiers modifierOf(Key key) {
    switch (key) {
    case Key::shift:
        return Modifier::shift;
    case Key::control:
        return Modifier::control;
    case Key::option:
        return Modifier::option;
    case Key::command:
        return Modifier::command;
    case Key::function:
        return Modifier::function;
    default:
        return {};
    }
}

// One key going down or up anywhere on the desktop, whichever application has the focus.
// It never carries what the key types: only its class and, for shortcuts, its name.
struct KeyEvent {
    enum class Kind : std::uint8_t { press, release };

    // What a key is to a watcher of the user's activity, told from the key's symbol without
    // modifiers (keypad keys count as their main keys).
    enum class Class : std::uint8_t {
        other,      // types nothing and has no role of its own: F-keys, modifiers, dead keys
        characters, // produces characters (letters, digits, punctuation, Space, keypad digits)
        enter,      // Return and the keypad's Enter
        tab,        // also Shift+Tab
        backspace,  // deletes backwards
        forwardDelete,
        escape,
        home,
        end,
        pageUp,
        pageDown,
        left,
        right,
        up,
        down,
    };

    Kind kind = Kind::press;
    Key key = Key::other;
    // Presses only; `other` for releases.
    Class keyClass = Class::other;
    // Presses only, and only while Control or Super is held: the key's name without modifiers,
    // as a shortcut names it ("T", "1", "/", "Space", "Return", "F5"). Empty otherwise.
    QString shortcutName;
    // The modifiers held once this event is applied: a modifier's own flag is in it after its
    // press and gone after its release (unless the key of the other side is still down).
    Modifiers modifiers;
    // The device's code for the key, as the program's own input poster names it (X11: the
    // keycode). Lets PostedEventLedger match an event that came back to the record of it.
    std::uint32_t code = 0;
    // It came from the desktop's virtual keyboard that programs post through (X11: an XTEST
    // device), so it may be one of ours; a real keyboard's events never are.
    bool synthetic = false;
};

// Watches the whole desktop's keyboard without taking keys away from anyone, and reserves
// global key combinations. Every handler and action runs on the main thread. A source that
// cannot reach the desktop's input (no X display, no XInput 2) is unavailable: it watches
// nothing and registers nothing, and says why in unavailableReason().
class KeyEventSource {
public:
    using Handler = std::function<void(const KeyEvent&)>;

    // Keeps a watch or a hot key alive; dropping it removes it. Safe to drop after the source.
    class Registration {
    public:
        virtual ~Registration() = default;
    };

    virtual ~KeyEventSource() = default;

    virtual bool isAvailable() const = 0;
    virtual QString unavailableReason() const = 0;

    // Delivers every key press and release of the desktop to `handler` until the returned
    // registration is dropped. Modifier auto-repeat is filtered out: a modifier's press comes
    // once per press. Null when unavailable.
    virtual std::unique_ptr<Registration> watch(Handler handler) = 0;

    // Reserves `key` with exactly `modifiers` (lock keys ignored) for this program: the
    // combination no longer reaches the focused application, and `action` runs from the event
    // loop, never inside the call that delivered the key, once per press (holding the keys
    // does not repeat it). Null when it cannot be had: another program holds it, the key or a
    // modifier has no counterpart here, or the source is unavailable.
    virtual std::unique_ptr<Registration> registerHotkey(Key key, Modifiers modifiers,
                                                         std::function<void()> action) = 0;
};

// The desktop's source, chosen by the platform the application runs on: X11 ("xcb") today.
// Null on any other platform, where hot keys are off.
std::shared_ptr<KeyEventSource> makeDesktopKeyEventSource();

} // namespace ixo

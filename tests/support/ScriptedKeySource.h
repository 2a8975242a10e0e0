#pragma once

#include "platform/KeyEventSource.h"

#include <QString>

#include <bitset>
#include <cstdint>
#include <map>
#include <memory>

namespace ixo::test {

// A desktop keyboard driven by the test. press()/release() deliver events the way the X11
// source does: modifiers carry the flags held after the event, a modifier's repeat is
// dropped, left and right keys have their own codes. Hot keys are kept in a table that
// pressHotkey() consults.
class ScriptedKeySource final : public KeyEventSource {
public:
    enum class Side { left, right };

    // What the X11 source's default keymap gives each key, so records in a ledger look real.
    static std::uint32_t codeOf(Key key, Side side = Side::left) {
        const bool left = side == Side::left;
        switch (key) {
        case Key::escape:
            return 9;
        case Key::space:
            return 65;
        case Key::shift:
            return left ? 50 : 62;
        case Key::control:
            return left ? 37 : 105;
        case Key::option:
            return left ? 64 : 108;
        case Key::command:
            return left ? 133 : 134;
        case Key::function:
            return 151;
        case Key::other:
            return 38; // "a"
        }
        return 0;
    }

    // False: watch() and registerHotkey() give nothing, as without an X display.
    bool available = true;
    // True: registerHotkey() is refused, as when another program holds the combination.
    bool refuseHotkeys = false;

    void press(Key key, Side side = Side::left, bool synthetic = false) {
        send(KeyEvent::Kind::press, key, codeOf(key, side), synthetic);
    }
    void release(Key key, Side side = Side::left, bool synthetic = false) {
        send(KeyEvent::Kind::release, key, codeOf(key, side), synthetic);
    }

    // A press of a key that is none of the Key values, as the X11 source hands it up: its
    // class, and its shortcut name only while Control or Super is held.
    void pressKey(KeyEvent::Class keyClass, const QString& name = {}, std::uint32_t code = 38,
                  bool synthetic = false) {
        send(KeyEvent::Kind::press, Key::other, code, synthetic, keyClass, name);
    }

    void send(KeyEvent::Kind kind, Key key, std::uint32_t code, bool synthetic,
              KeyEvent::Class keyClass = KeyEvent::Class::other, const QString& name = {}) {
        KeyEvent event;
        event.kind = kind;
        event.key = key;
        event.code = code;
        event.synthetic = synthetic;
        if (kind == KeyEvent::Kind::press) {
            event.keyClass = key == Key::space    ? KeyEvent::Class::characters
                             : key == Key::escape ? KeyEvent::Class::escape
                                                  : keyClass;
            event.shortcutName = key == Key::space    ? QStringLiteral("Space")
                                 : key == Key::escape ? QStringLiteral("Escape")
                                                      : name;
        }
        if (isModifier(key)) {
            const bool down = kind == KeyEvent::Kind::press;
            if (down && held.test(code)) return;
            held.set(code, down);
        }
        for (std::uint32_t c = 0; c < held.size(); ++c)
            if (held.test(c)) event.modifiers |= modifierOf(keyForCode(c));
        if (!(event.modifiers & (Modifier::control | Modifier::command)))
            event.shortcutName.clear();
        // A handler may drop its own watch.
        const auto snapshot = state->watches;
        for (const auto& [id, handler] : snapshot)
            if (state->watches.count(id)) handler(event);
    }

    // Presses a reserved combination; false when nothing holds it.
    bool pressHotkey(Key key, Modifiers modifiers) {
        for (const auto& [id, hotkey] : state->hotkeys) {
            if (hotkey.key == key && hotkey.modifiers == modifiers) {
                const auto action = hotkey.action;
                action();
                return true;
            }
        }
        return false;
    }

    std::size_t watchCount() const { return state->watches.size(); }
    std::size_t hotkeyCount() const { return state->hotkeys.size(); }

    bool isAvailable() const override { return available; }
    QString unavailableReason() const override {
        return available ? QString() : QStringLiteral("no keyboard in this test");
    }

    std::unique_ptr<Registration> watch(Handler handler) override {
        if (!available) return nullptr;
        const auto id = ++state->lastId;
        state->watches.emplace(id, std::move(handler));
        return std::make_unique<Held>(state, id);
    }

    std::unique_ptr<Registration> registerHotkey(Key key, Modifiers modifiers,
                                                 std::function<void()> action) override {
        if (!available || refuseHotkeys) return nullptr;
        const auto id = ++state->lastId;
        state->hotkeys.emplace(id, Hotkey{key, modifiers, std::move(action)});
        return std::make_unique<Held>(state, id);
    }

private:
    struct Hotkey {
        Key key;
        Modifiers modifiers;
        std::function<void()> action;
    };
    struct State {
        std::uint64_t lastId = 0;
        std::map<std::uint64_t, Handler> watches;
        std::map<std::uint64_t, Hotkey> hotkeys;
    };
    class Held final : public Registration {
    public:
        Held(std::weak_ptr<State> state, std::uint64_t id) : state(std::move(state)), id(id) {}
        ~Held() override {
            if (auto live = state.lock()) {
                live->watches.erase(id);
                live->hotkeys.erase(id);
            }
        }

    private:
        std::weak_ptr<State> state;
        std::uint64_t id;
    };

    static Key keyForCode(std::uint32_t code) {
        for (const Key key : {Key::shift, Key::control, Key::option, Key::command, Key::function})
            if (code == codeOf(key, Side::left) || code == codeOf(key, Side::right)) return key;
        return Key::other;
    }

    std::shared_ptr<State> state = std::make_shared<State>();
    std::bitset<256> held;
};

} // namespace ixo::test

#pragma once

#include <QFlags>
#include <QPointF>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace ixo {

// Keys are named by X keysyms: the numbering of the X Window System's keysym table, which
// every Linux desktop (X11 and Wayland's xkb alike) uses. Printable Latin-1 characters are
// their own code point; any other Unicode character is unicodeBase + its code point.
namespace Keysym {
inline constexpr std::uint32_t unicodeBase = 0x01000000;

inline constexpr std::uint32_t backSpace = 0xff08;
inline constexpr std::uint32_t tab = 0xff09;
inline constexpr std::uint32_t returnKey = 0xff0d;
inline constexpr std::uint32_t escape = 0xff1b;
inline constexpr std::uint32_t home = 0xff50;
inline constexpr std::uint32_t left = 0xff51;
inline constexpr std::uint32_t up = 0xff52;
inline constexpr std::uint32_t right = 0xff53;
inline constexpr std::uint32_t down = 0xff54;
inline constexpr std::uint32_t pageUp = 0xff55;   // "Prior"
inline constexpr std::uint32_t pageDown = 0xff56; // "Next"
inline constexpr std::uint32_t end = 0xff57;
inline constexpr std::uint32_t f1 = 0xffbe; // F2 ... F12 follow in order
inline constexpr std::uint32_t shiftL = 0xffe1;
inline constexpr std::uint32_t shiftR = 0xffe2;
inline constexpr std::uint32_t controlL = 0xffe3;
inline constexpr std::uint32_t controlR = 0xffe4;
inline constexpr std::uint32_t capsLock = 0xffe5;
inline constexpr std::uint32_t metaL = 0xffe7;
inline constexpr std::uint32_t metaR = 0xffe8;
inline constexpr std::uint32_t altL = 0xffe9;
inline constexpr std::uint32_t altR = 0xffea;
inline constexpr std::uint32_t superL = 0xffeb;
inline constexpr std::uint32_t superR = 0xffec;
inline constexpr std::uint32_t deleteKey = 0xffff; // forward delete

// The keysym of one Unicode code point.
constexpr std::uint32_t ofCodePoint(char32_t c) {
    return (c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff) ? std::uint32_t(c)
                                                                : unicodeBase + std::uint32_t(c);
}
} // namespace Keysym

// Posts synthetic mouse and keyboard input to the desktop, as if the user made it. Every
// event is written into the ledger of posted events just before it is sent, so the
// program's own watchers know it for ours.
//
// Positions are global logical pixels (the desktop's coordinate space as Qt reports it,
// origin at the top left of the primary screen); an implementation converts them to device
// pixels itself.
//
// Every event names the modifiers that must be held while it happens. Pointer events hold at
// least those (modifiers the poster holds already stay held); key and text events hold
// exactly those, releasing for the moment any other modifier the poster holds, so a typed
// letter is never capitalised by a Shift that key_down left pressed. A modifier that is
// pressed or released only for an event goes back as it was right after it.
//
// Posting never fails loudly: an event the desktop refuses is skipped. Main thread only.
class InputPoster {
public:
    enum class Modifier : unsigned { shift = 0x1, control = 0x2, alt = 0x4, super = 0x8 };
    Q_DECLARE_FLAGS(Modifiers, Modifier)

    // X's pointer buttons.
    static constexpr int leftButton = 1;
    static constexpr int middleButton = 2;
    static constexpr int rightButton = 3;

    virtual ~InputPoster() = default;

    // Where the pointer is now; nullopt when the desktop does not say.
    virtual std::optional<QPointF> pointerLocation() = 0;
    // Moves the pointer to `to`. With a button held, applications see a drag.
    virtual void move(QPointF to, Modifiers held) = 0;
    // Presses (`down`) or releases a button at `at`; the pointer is moved there first when
    // it is elsewhere.
    virtual void button(int number, bool down, QPointF at, Modifiers held) = 0;
    // Scrolls by a distance in pixels: positive dy scrolls down (towards the end of a page),
    // positive dx right.
    virtual void scroll(double dx, double dy, Modifiers held) = 0;
    // Presses or releases the key that types `keysym`.
    virtual void key(std::uint32_t keysym, bool down, Modifiers held) = 0;
    // Types `text` (one character as the user sees it, or more) as key presses and releases,
    // whether or not the keyboard layout has keys for its characters.
    virtual void text(const QString& text, Modifiers held) = 0;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(InputPoster::Modifiers)

} // namespace ixo

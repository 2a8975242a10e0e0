#pragma once

#include "base/Clock.h"
#include "platform/InputPoster.h"

#include <QByteArray>

#include <memory>

namespace ixo {

class PostedEventLedger;

// Posts input on an X11 desktop through the XTEST extension, on a connection of its own
// (opened on first use, and again after the server went away). Each event goes into the
// ledger just before it is sent, so X11InputWatch and the hot keys claim it as ours.
//
// The wheel: X scrolls in clicks (buttons 4 and 5 up and down, 6 and 7 left and right), not
// pixels. One click is taken as `pixelsPerWheelClick`, about three lines of text, as most
// toolkits scroll it; distances are rounded to whole clicks and the remainder carried into the
// next scroll in the same direction, so a run of small scrolls still adds up.
//
// Characters: a character with a key in the keyboard layout (with Shift when it is on the
// key's upper level) is typed with that key. Any other character borrows a spare keycode (one
// the layout leaves empty): the keycode is mapped to the character's keysym for the moment,
// pressed and released. Applications read the new mapping when they get the key event, which
// may be a little later, so the mapping stays until `spareKeyHold` after its last use and is
// then cleared again; spare keycodes are taken in turn, the least recently used first.
//
// Coordinates are converted with the primary screen's device pixel ratio. Main thread only.
class X11InputPoster final : public InputPoster {
public:
    static constexpr double pixelsPerWheelClick = 50;
    static constexpr Clock::Duration spareKeyHold = seconds(1);

    // Connects to `displayName` (empty: $DISPLAY) on first use.
    explicit X11InputPoster(std::shared_ptr<PostedEventLedger> ledger,
                            const QByteArray& displayName = {});
    // Clears the borrowed keycodes and lets go of the keys and buttons still held, so that
    // the user's keyboard is not left with a modifier stuck down.
    ~X11InputPoster() override;
    X11InputPoster(const X11InputPoster&) = delete;
    X11InputPoster& operator=(const X11InputPoster&) = delete;

    std::optional<QPointF> pointerLocation() override;
    void move(QPointF to, Modifiers held) override;
    void button(int number, bool down, QPointF at, Modifiers held) override;
    void scroll(double dx, double dy, Modifiers held) override;
    void key(std::uint32_t keysym, bool down, Modifiers held) override;
    void text(const QString& text, Modifiers held) override;

    // Why the desktop cannot be reached; empty while it can.
    QString unavailableReason() const;

    class State;

private:
    std::shared_ptr<State> state;
};

// The desktop's poster, chosen by the platform the application runs on: X11 ("xcb") today.
// Null on any other platform, where the program cannot post input.
std::shared_ptr<InputPoster> makeDesktopInputPoster(std::shared_ptr<PostedEventLedger> ledger);

} // namespace ixo

#pragma once

#include "base/Clock.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace ixo {

class InputWatch;
class PostedEventLedger;
struct InputEvent;

// Tells whether the press that just answered one of our questions (a consent, a safety check,
// a grant) came from the person at the computer, or from input that a program posted: the
// agent's own clicks and keys, or another program's scripted ones. Such an answer must never
// count, or the model could give itself a consent by clicking the button it was shown.
//
// While someone holds it (hold()), it watches every mouse button and key press on the desktop
// with a watch of its own. First of all, the program itself must not have been acting on the
// desktop when the answer came: no posted input, no accessibility action, no address or program
// opened, no script running (the ledger holds every such act, recorded before it is done) since
// the question was put and within `aftermath` before the answer. A control can't be answered
// before it is on screen, and whatever the program's tools do reaches a control within a moment
// of being recorded, so an act that ended longer ago than that can't have given this answer:
// the user's press a while after the agent's last click counts. This holds however busy the
// user's own hands are elsewhere. Beyond that, the answer is the user's when:
// - the newest press seen before the answer came from a real device, no longer than `reach`
//   ago;
// - no posted press turns up in the `settle` after the answer (the watch reads the desktop on
//   a connection of its own, so the answering press may be read a moment after the answer);
// - the program posted nothing since that press (the ledger records before it posts, so this
//   holds even before the watch reads the posted event back).
// Without a watch (another platform, or the X server refused it), only the ledger is left: the
// answer is taken when the program posted nothing for `quiet` before it and nothing in the
// settle after it. Another program's scripted input can't be told apart then.
//
// Main thread only.
class PressWitness {
public:
    // How long after the answer the watch may still bring in the press that gave it.
    static constexpr Clock::Duration settle = seconds(0.15);
    // How long before the answer the user's press may have been.
    static constexpr Clock::Duration reach = seconds(3);
    // Without a watch: how long the program must have posted nothing before the answer.
    static constexpr Clock::Duration quiet = seconds(1.5);
    // How long after one of the program's own acts (a posted event, an accessibility press, a
    // script's end) an answer is still put down to it. Such an act is recorded just before it
    // is done and reaches its control within a few hundred milliseconds even on a loaded desktop
    // (the accessibility call and the toolkit's reaction to it, a posted event's round trip
    // through the X server); 1.5 s leaves room for a slow machine, as `quiet` does without a
    // watch, yet is shorter than a person takes to read a question and reach for its button, so
    // a press the user makes after the agent's act has settled is not blamed on it.
    static constexpr Clock::Duration aftermath = seconds(1.5);

    // What gave an answer, as far as the witness can tell.
    enum class Verdict {
        // The user's own hand: the answer counts.
        user,
        // Posted input (the agent's, another program's), or no press it could tie to the
        // answer.
        posted,
        // A press from a real device, but the program itself was acting on the desktop just
        // then (a script running, a program launching, an address opened, its own clicks): it
        // can't count, yet the user did use their own hand.
        ixoActing,
    };

    // `watch` may be null (nothing to watch on this platform); `ledger` may be null in tests
    // that post nothing of their own.
    PressWitness(std::shared_ptr<InputWatch> watch, std::shared_ptr<PostedEventLedger> ledger);
    ~PressWitness();
    PressWitness(const PressWitness&) = delete;
    PressWitness& operator=(const PressWitness&) = delete;

    // Keeps the watch running while the returned token lives: take one when a question goes
    // on screen, so the press that answers it is seen.
    std::shared_ptr<void> hold();

    // The answer to a question put at `asked` (Clock's monotonic time, when it went on
    // screen) came now: calls `then` once the settle has passed (on its own turn of the event
    // loop, never inside this call) with whether the user's own hand gave it. The watch keeps
    // running until then, though the question's own hold went. Nothing is called once this
    // object is gone.
    void judge(Clock::Duration asked, std::function<void(Verdict)> then);
    // The same, for a caller that needs only whether the answer counts.
    void judge(Clock::Duration asked, std::function<void(bool byUser)> then);

    // Whether the desktop's presses are being watched now.
    bool watching() const;

private:
    struct Press {
        Clock::Duration at;
        bool posted;
    };
    struct State;

    void seen(const InputEvent& event);
    void startWatching();
    void stopWatching();
    bool decide(Clock::Duration answered, std::optional<Press> before) const;
    // Whether the watch alone saw a real device's press give the answer, whatever the program
    // did meanwhile.
    bool realPress(Clock::Duration answered, std::optional<Press> before) const;
    // Whether the program acted on the desktop at `asked` or later, and no longer than
    // `aftermath` before `answered` (or is acting still).
    bool actedNear(Clock::Duration asked, Clock::Duration answered) const;

    std::shared_ptr<State> state;
};

} // namespace ixo

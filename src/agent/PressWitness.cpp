#include "agent/PressWitness.h"

#include "base/Log.h"
#include "platform/InputWatch.h"
#include "platform/PostedEventLedger.h"

#include <QString>

#include <algorithm>

namespace ixo {

struct PressWitness::State {
    std::shared_ptr<InputWatch> watch;
    std::shared_ptr<PostedEventLedger> ledger;
    int holders = 0;
    bool watching = false;
    bool toldUnwatched = false;
    // The presses of the last `reach` and a little more, oldest first.
    std::deque<Press> presses;
};

namespace {

Clock::Duration now() {
    return Clock::instance().monotonicNow();
}

// The presses an answer may have come from; the rest of what the watch sees (moves, drags,
// scrolls) answers nothing.
bool isPress(const InputEvent& event) {
    return event.kind == InputEvent::Kind::mouseDown || event.kind == InputEvent::Kind::keyDown;
}

} // namespace

PressWitness::PressWitness(std::shared_ptr<InputWatch> watch,
                           std::shared_ptr<PostedEventLedger> ledger)
    : state(std::make_shared<State>()) {
    state->watch = std::move(watch);
    state->ledger = std::move(ledger);
}

PressWitness::~PressWitness() {
    stopWatching();
}

std::shared_ptr<void> PressWitness::hold() {
    if (++state->holders == 1) startWatching();
    const std::weak_ptr<State> weak = state;
    return std::shared_ptr<void>(nullptr, [this, weak](void*) {
        // The witness may be gone before a token it gave out.
        const auto alive = weak.lock();
        if (!alive) return;
        if (--alive->holders == 0) stopWatching();
    });
}

bool PressWitness::watching() const {
    return state->watching;
}

void PressWitness::startWatching() {
    if (state->watching || !state->watch) return;
    const std::weak_ptr<State> weak = state;
    state->watching = state->watch->start([this, weak](const InputEvent& event) {
        if (weak.lock()) seen(event);
    });
    if (!state->watching && !state->toldUnwatched) {
        state->toldUnwatched = true;
        Log::info(QStringLiteral("Answers to Ixo's questions can't be told from posted input: ") +
                  state->watch->unavailableReason());
    }
}

void PressWitness::stopWatching() {
    if (!state->watching) return;
    state->watch->stop();
    state->watching = false;
    state->presses.clear();
}

void PressWitness::seen(const InputEvent& event) {
    if (!isPress(event)) return;
    const Clock::Duration at = now();
    state->presses.push_back({at, event.ours || event.scripted});
    while (!state->presses.empty() && at - state->presses.front().at > reach + settle)
        state->presses.pop_front();
}

void PressWitness::judge(Clock::Duration asked, std::function<void(Verdict)> then) {
    const Clock::Duration answered = now();
    std::optional<Press> before;
    if (!state->presses.empty()) before = state->presses.back();
    const bool watched = state->watching;
    // Whatever of ours answered was recorded before it acted, so before this answer came.
    const bool acted = actedNear(asked, answered);
    const std::optional<Clock::Duration> lastPosted =
        state->ledger ? state->ledger->lastRecorded() : std::nullopt;
    const bool postedSince = lastPosted && *lastPosted >= asked;
    const std::weak_ptr<State> weak = state;
    // The question may go before the settle is over; its answer is still judged on what the
    // watch saw.
    Clock::instance().schedule(settle, [this, weak, acted, postedSince, answered, before, watched,
                                        keep = hold(), then = std::move(then)] {
        if (!weak.lock()) return;
        const bool canWatch = watched && state->watching;
        if (acted) {
            // Without a watch, a press can be called real only when the program posted no
            // input of its own since the question: its other acts press nothing.
            const bool real = canWatch ? realPress(answered, before) : !postedSince;
            Log::info(QStringLiteral("An answer came while Ixo itself was acting on the "
                                     "desktop; it is not taken"));
            then(real ? Verdict::ixoActing : Verdict::posted);
            return;
        }
        bool byUser = false;
        if (canWatch) {
            byUser = decide(answered, before);
        } else {
            const std::optional<Clock::Duration> posted =
                state->ledger ? state->ledger->lastActed() : std::nullopt;
            byUser = !posted || *posted < answered - quiet;
        }
        if (!byUser)
            Log::info(QStringLiteral("An answer came from posted input, not the user's hand; "
                                     "it is not taken"));
        then(byUser ? Verdict::user : Verdict::posted);
    });
}

void PressWitness::judge(Clock::Duration asked, std::function<void(bool byUser)> then) {
    judge(asked, [then = std::move(then)](Verdict verdict) { then(verdict == Verdict::user); });
}

bool PressWitness::actedNear(Clock::Duration asked, Clock::Duration answered) const {
    if (!state->ledger) return false;
    // Now while an act is under way.
    const std::optional<Clock::Duration> acted = state->ledger->lastActed();
    return acted && *acted >= asked && *acted >= answered - aftermath;
}

bool PressWitness::realPress(Clock::Duration answered, std::optional<Press> before) const {
    for (const Press& press : state->presses)
        if (press.at > answered && press.posted) return false;
    if (!before || answered - before->at > reach) {
        // A tap's press and release come almost together, and the watch's own connection may
        // read the press only after the release answered: with no press of its own just before,
        // the first one read in the settle is the answering press (a posted one was ruled out
        // above).
        return std::any_of(state->presses.begin(), state->presses.end(),
                           [answered](const Press& press) { return press.at > answered; });
    }
    return !before->posted;
}

bool PressWitness::decide(Clock::Duration answered, std::optional<Press> before) const {
    if (!realPress(answered, before)) return false;
    // When the program last posted input of its own; long ago when never.
    const Clock::Duration posted = (state->ledger ? state->ledger->lastActed() : std::nullopt)
                                       .value_or(Clock::Duration::min());
    // A press read late is taken only while the program itself had posted nothing for a while.
    if (!before || answered - before->at > reach) return posted < answered - quiet;
    return posted < before->at;
}

} // namespace ixo

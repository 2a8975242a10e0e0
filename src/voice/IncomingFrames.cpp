#include "voice/IncomingFrames.h"

#include <deque>

namespace ixo {

namespace {

struct Slot {
    bool ready = false;
    IncomingFrames::Frame frame;
};

IncomingFrames::Frame frameOf(const Json::Parsed& parsed, const char* from) {
    IncomingFrames::Frame frame;
    frame.bytes = parsed.bytes;
    frame.from = from;
    if (parsed.isObject()) frame.object = parsed.document.object();
    return frame;
}

} // namespace

struct IncomingFrames::State {
    Deliver deliver;
    std::deque<std::shared_ptr<Slot>> slots;
    // Set when the owner is gone: nothing more is handed on.
    bool closed = false;
    // Handing on: a message added by a callback waits for the loop already running.
    bool draining = false;

    void drain() {
        if (draining) return;
        draining = true;
        while (!closed && !slots.empty() && slots.front()->ready) {
            const Frame frame = std::move(slots.front()->frame);
            slots.pop_front();
            deliver(frame);
        }
        draining = false;
    }
};

namespace {

// Reads one large message off the main thread and hands on what is ready once it is.
QCoro::Task<void> readLarge(std::weak_ptr<IncomingFrames::State> weak, std::shared_ptr<Slot> slot,
                            Json::Text text, const char* from) {
    QCoro::Task<Json::Parsed> parsing = Json::parse(std::move(text));
    const Json::Parsed parsed = co_await std::move(parsing);
    const std::shared_ptr<IncomingFrames::State> state = weak.lock();
    if (!state || state->closed) co_return;
    slot->frame = frameOf(parsed, from);
    slot->ready = true;
    state->drain();
}

} // namespace

IncomingFrames::IncomingFrames(Deliver deliver) : state(std::make_shared<State>()) {
    state->deliver = std::move(deliver);
}

IncomingFrames::~IncomingFrames() {
    // A callback may be handing on right now (it destroyed our owner): it keeps the state
    // alive and stops at the next message.
    state->closed = true;
    state->slots.clear();
}

void IncomingFrames::add(Json::Text text, const char* from) {
    if (state->closed) return;
    auto slot = std::make_shared<Slot>();
    state->slots.push_back(slot);
    if (Json::lengthOf(text) < Json::offMainThreadFrom) {
        slot->frame = frameOf(Json::parseNow(text), from);
        slot->ready = true;
        // The caller's own state may go with the callback: keep ours until the loop ends.
        const std::shared_ptr<State> keep = state;
        keep->drain();
        return;
    }
    readLarge(state, std::move(slot), std::move(text), from);
}

void IncomingFrames::clear() {
    state->slots.clear();
}

qsizetype IncomingFrames::waiting() const {
    return qsizetype(state->slots.size());
}

} // namespace ixo

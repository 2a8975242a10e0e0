#include "base/WorkItem.h"

namespace ixo {

WorkItem WorkItem::after(QObject* owner, Clock::Duration delay, std::function<void()> fn) {
    WorkItem item;
    item.state = std::make_shared<State>();
    item.state->owner = owner;
    item.state->fn = std::move(fn);
    // The clock keeps the state alive until the item fires, so a dropped handle still runs.
    item.state->timer = Clock::instance().schedule(delay, [strong = item.state] {
        if (strong->done) return;
        strong->done = true;
        auto fn = std::move(strong->fn);
        strong->fn = nullptr;
        if (strong->owner) fn();
    });
    return item;
}

void WorkItem::cancel() {
    if (!state || state->done) return;
    state->done = true;
    state->fn = nullptr;
    Clock::instance().cancel(state->timer);
}

bool WorkItem::isPending() const {
    return state && !state->done;
}

} // namespace ixo

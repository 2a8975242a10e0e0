#include "base/Cancellation.h"

#include <algorithm>
#include <utility>

namespace ixo {

struct CancellationState {
    bool cancelled = false;
    std::uint64_t lastId = 0;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> callbacks;
    // Keeps the parent's registration alive for child tokens.
    std::vector<CancellationToken::Registration> links;
};

CancellationToken::CancellationToken() : state(std::make_shared<CancellationState>()) {}

void CancellationToken::cancel() const {
    if (state->cancelled) return;
    state->cancelled = true;
    // Callbacks may resume coroutines that register or drop callbacks of their own, so run
    // a detached copy.
    auto callbacks = std::move(state->callbacks);
    state->callbacks.clear();
    auto keep = state;
    for (auto& [id, fn] : callbacks)
        fn();
}

bool CancellationToken::isCancelled() const {
    return state->cancelled;
}

CancellationToken::Registration CancellationToken::onCancel(std::function<void()> fn) const {
    if (state->cancelled) {
        fn();
        return {};
    }
    const auto id = ++state->lastId;
    state->callbacks.emplace_back(id, std::move(fn));
    return Registration(state, id);
}

CancellationToken CancellationToken::child() const {
    CancellationToken token;
    std::weak_ptr<CancellationState> weakChild = token.state;
    auto link = onCancel([weakChild] {
        if (auto s = weakChild.lock()) {
            CancellationToken t;
            t.state = s;
            t.cancel();
        }
    });
    token.state->links.push_back(std::move(link));
    return token;
}

CancellationToken::Registration::Registration(std::weak_ptr<CancellationState> state,
                                              std::uint64_t id)
    : state(std::move(state)), id(id) {}

CancellationToken::Registration::Registration(Registration&& other) noexcept
    : state(std::move(other.state)), id(std::exchange(other.id, 0)) {}

CancellationToken::Registration&
CancellationToken::Registration::operator=(Registration&& other) noexcept {
    if (this != &other) {
        reset();
        state = std::move(other.state);
        id = std::exchange(other.id, 0);
    }
    return *this;
}

CancellationToken::Registration::~Registration() {
    reset();
}

void CancellationToken::Registration::reset() {
    if (auto s = state.lock(); s && id) {
        std::erase_if(s->callbacks, [this](const auto& entry) { return entry.first == id; });
    }
    state.reset();
    id = 0;
}

} // namespace ixo

#pragma once

#include "platform/DesktopSnapshot.h"

namespace ixo::test {

// A desktop whose last look the test writes: current() answers `state` at once, and every
// refresh() asked for is counted (refresh() itself changes nothing; a test that wants a look
// to come back calls arrive()).
class FakeDesktopSnapshot final : public DesktopSnapshot {
public:
    State current() const override {
        ++reads;
        State seen = state;
        if (frontReader) seen.front = frontReader();
        return seen;
    }
    void refresh() override { ++refreshes; }

    // A look comes back with `seen`.
    void arrive(State seen) {
        state = std::move(seen);
        tellRefreshed();
    }
    void setFront(const QString& application, const QString& title = {}, qint64 pid = 0) {
        state.front = Front{application, title, pid};
    }

    State state;
    // When set, the front application is read from it at each current().
    std::function<std::optional<Front>()> frontReader;
    int refreshes = 0;
    mutable int reads = 0;
};

} // namespace ixo::test

#pragma once

#include "base/Worker.h"

#include <latch>
#include <memory>

namespace ixo::test {

// Holds a worker in a job of its own, queued when the gate is made, until the gate opens: the
// jobs handed in meanwhile wait behind it. Opens when it goes at the latest, so a test that
// fails early never leaves a teardown waiting on the worker; make it after whatever waits for
// the worker when it goes (a store's file), so it goes first.
class WorkerGate {
public:
    explicit WorkerGate(Worker& worker) : state(std::make_shared<State>()) {
        worker.post([state = state] {
            state->reached.count_down();
            state->opened.wait();
        });
    }
    ~WorkerGate() { open(); }
    WorkerGate(const WorkerGate&) = delete;
    WorkerGate& operator=(const WorkerGate&) = delete;

    void open() {
        if (isOpen) return;
        isOpen = true;
        state->opened.count_down();
    }
    // Returns once the worker holds at the gate: every job queued before it has run.
    void waitUntilReached() { state->reached.wait(); }

private:
    struct State {
        std::latch reached{1};
        std::latch opened{1};
    };
    std::shared_ptr<State> state;
    bool isOpen = false;
};

} // namespace ixo::test

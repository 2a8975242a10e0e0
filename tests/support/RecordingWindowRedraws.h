#pragma once

#include "platform/WindowRedraws.h"

#include <QList>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace ixo::test {

// Windows that draw only when the test says so: writes down which windows were watched, in
// order, and redraw(id) finishes the live watches of that window. `onWatch` runs at each
// watch, before the caller gets it.
class RecordingWindowRedraws : public WindowRedraws {
    struct Pending {
        std::uint32_t window = 0;
        bool done = false;
        std::function<void()> then;
    };

    class FakeWatch final : public Watch {
    public:
        explicit FakeWatch(std::shared_ptr<Pending> pending) : pending(std::move(pending)) {}
        ~FakeWatch() override { pending->then = nullptr; }
        void whenRedrawn(std::function<void()> then) override {
            if (pending->done) {
                if (then) then();
                return;
            }
            pending->then = std::move(then);
        }

    private:
        std::shared_ptr<Pending> pending;
    };

public:
    QList<std::uint32_t> watched;
    std::function<void(std::uint32_t window)> onWatch;

    std::unique_ptr<Watch> watch(const DesktopWindow& window) override {
        watched << window.id;
        auto pending = std::make_shared<Pending>();
        pending->window = window.id;
        live << pending;
        if (onWatch) onWatch(window.id);
        return std::make_unique<FakeWatch>(pending);
    }

    // The window has drawn at its new size.
    void redraw(std::uint32_t window) {
        const QList<std::weak_ptr<Pending>> now = live;
        for (const std::weak_ptr<Pending>& weak : now) {
            const std::shared_ptr<Pending> pending = weak.lock();
            if (!pending || pending->window != window || pending->done) continue;
            pending->done = true;
            if (pending->then) std::exchange(pending->then, nullptr)();
        }
    }

    // Watches whose caller still holds them.
    int liveWatches() const {
        int count = 0;
        for (const std::weak_ptr<Pending>& weak : live)
            if (!weak.expired()) ++count;
        return count;
    }

private:
    QList<std::weak_ptr<Pending>> live;
};

} // namespace ixo::test

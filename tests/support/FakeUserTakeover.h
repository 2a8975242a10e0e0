#pragma once

#include "agent/UserTakeover.h"
#include "base/Async.h"

#include <QStringList>

namespace ixo::test {

// A take-over watcher driven by the test: takeOver() pauses the program's screen actions
// until handBack(). Records every call in order: "wait", "acting true", "acting false".
class FakeUserTakeover final : public UserTakeover {
public:
    bool ixoActing() const override { return acting; }
    void setIxoActing(bool value) override {
        calls << QStringLiteral("acting %1")
                     .arg(value ? QStringLiteral("true") : QStringLiteral("false"));
        acting = value;
    }

    QCoro::Task<void> waitWhilePaused() override {
        calls << QStringLiteral("wait");
        if (!paused) co_return;
        Completion resumed = *paused;
        co_await resumed;
    }

    // The user takes over the mouse and keyboard.
    void takeOver() {
        if (!paused) paused = Completion();
    }
    // The watcher carries on: every caller waiting in waitWhilePaused() returns.
    void handBack() {
        if (auto done = std::exchange(paused, std::nullopt)) done->complete();
    }

    QStringList calls;

private:
    bool acting = false;
    std::optional<Completion> paused;
};

} // namespace ixo::test

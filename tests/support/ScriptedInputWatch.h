#pragma once

#include "platform/InputWatch.h"

#include <functional>

namespace ixo::test {

// The desktop's mouse and keyboard as the test plays them: send() hands an event to the
// handler while watching, on the calling (main) thread, and nothing otherwise.
class ScriptedInputWatch final : public InputWatch {
public:
    bool start(std::function<void(const InputEvent&)> handler) override {
        ++starts;
        if (!available) return false;
        deliver = std::move(handler);
        return true;
    }
    void stop() override {
        ++stops;
        deliver = nullptr;
    }
    QString unavailableReason() const override { return QStringLiteral("no mouse here"); }

    bool watching() const { return bool(deliver); }
    void send(const InputEvent& event) {
        if (deliver) deliver(event);
    }
    // An event of `kind` at `at`: the agent's own when `ours`, another program's scripted
    // input when `scripted`, else the user's hand.
    static InputEvent event(InputEvent::Kind kind, QPointF at = {}, bool ours = false,
                            bool scripted = false) {
        InputEvent made;
        made.kind = kind;
        made.location = at;
        made.ours = ours;
        made.scripted = scripted;
        return made;
    }

    bool available = true;
    int starts = 0;
    int stops = 0;

private:
    std::function<void(const InputEvent&)> deliver;
};

} // namespace ixo::test

#pragma once

#include "platform/InputWatch.h"
#include "platform/PostedEventLedger.h"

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

    // Who pressed: the user's hand, the program itself (recorded in `ledger` first, as the
    // poster does), or another program posting input.
    enum class Hand { user, ours, scripted };
    // A mouse button or key press by `hand`, handed to the handler.
    void press(InputEvent::Kind kind, Hand hand, PostedEventLedger* ledger = nullptr) {
        const bool key = kind == InputEvent::Kind::keyDown;
        if (hand == Hand::ours && ledger)
            ledger->record(key ? PostedEventLedger::Kind::keyPress
                               : PostedEventLedger::Kind::buttonPress,
                           key ? 36 : 1);
        send(event(kind, {}, hand == Hand::ours, hand == Hand::scripted));
    }

    bool available = true;
    int starts = 0;
    int stops = 0;

private:
    std::function<void(const InputEvent&)> deliver;
};

} // namespace ixo::test

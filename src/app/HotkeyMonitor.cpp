#include "app/HotkeyMonitor.h"

#include <QPointer>

namespace ixo {

namespace {

Key keyOf(TriggerKey trigger) {
    switch (trigger) {
    case TriggerKey::option:
        return Key::option;
    case TriggerKey::command:
        return Key::command;
    case TriggerKey::control:
        return Key::control;
    case TriggerKey::shift:
        return Key::shift;
    case TriggerKey::fn:
        return Key::function;
    }
    return Key::shift;
}

// Calls a copy, so a callback that replaces itself (or the monitor's others) stays intact
// while it runs.
void call(const std::function<void()>& callback) {
    if (auto copy = callback) copy();
}

} // namespace

HotkeyMonitor::HotkeyMonitor(std::shared_ptr<KeyEventSource> source,
                             std::shared_ptr<PostedEventLedger> ledger, QObject* parent)
    : QObject(parent), source(std::move(source)), ledger(std::move(ledger)) {}

HotkeyMonitor::~HotkeyMonitor() = default;

void HotkeyMonitor::start(bool fallbackHotkey) {
    stop();
    if (!source) return;
    const QPointer<HotkeyMonitor> self(this);
    watchRegistration = source->watch([self](const KeyEvent& event) {
        if (self) self->handle(event);
    });
    if (fallbackHotkey) {
        fallback = source->registerHotkey(Key::space, Modifier::control | Modifier::option, [self] {
            if (self) call(self->onTrigger);
        });
    }
}

void HotkeyMonitor::stop() {
    watchRegistration.reset();
    fallback.reset();
}

void HotkeyMonitor::handle(const KeyEvent& event) {
    if (isOwn(event)) return;
    if (isModifier(event.key)) {
        handleModifier(event);
    } else if (event.kind == KeyEvent::Kind::press) {
        handleKeyDown(event);
    }
}

// Every synthetic event is offered to the ledger, so the cursor keeps pace with what came back.
bool HotkeyMonitor::isOwn(const KeyEvent& event) {
    if (!event.synthetic || !ledger) return false;
    const auto kind = event.kind == KeyEvent::Kind::press ? PostedEventLedger::Kind::keyPress
                                                          : PostedEventLedger::Kind::keyRelease;
    return ledger->claim(ledgerCursor, kind, event.code);
}

void HotkeyMonitor::handleModifier(const KeyEvent& event) {
    const Clock::Duration now = Clock::instance().monotonicNow();
    const Key triggerKey = keyOf(trigger);
    const Modifiers triggerFlag = modifierOf(triggerKey);
    const Modifiers held = event.modifiers;

    if (event.key != triggerKey) {
        if (held) interrupted = true;
        return;
    }
    if (held & triggerFlag) {
        // Down (or its other side went up while this side stays down: a fresh press either way).
        pressing = true;
        interrupted = held != triggerFlag;
        pressStart = now;
        return;
    }
    if (!pressing) return;
    pressing = false;
    if (now - pressStart > maxTapDuration || interrupted) {
        lastTapUp.reset();
        return;
    }
    if (lastTapUp && now - *lastTapUp <= maxGap) {
        lastTapUp.reset();
        call(onTrigger);
    } else {
        lastTapUp = now;
        call(onTap);
    }
}

void HotkeyMonitor::handleKeyDown(const KeyEvent& event) {
    // A key typed with the trigger held (Shift for a capital letter) spoils the tap, and any
    // key typed between two taps breaks the pair.
    if (pressing) interrupted = true;
    lastTapUp.reset();
    if (event.key == Key::escape) call(onEscape);
}

} // namespace ixo

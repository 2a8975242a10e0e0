#pragma once

#include "base/Clock.h"
#include "platform/KeyEventSource.h"
#include "platform/PostedEventLedger.h"
#include "settings/TriggerKey.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ixo {

// Turns the keyboard into three signals: a double tap of the trigger modifier (onTrigger), a
// single tap of it (onTap) and Escape (onEscape). It watches every application's keys, this
// one's too, without taking any key away; optionally it also reserves Control+Alt+Space,
// which gives the same signal as a double tap.
//
// A tap is a press of the trigger alone, released within maxTapDuration; two taps whose
// releases are at most maxGap apart are a double tap, and a third quick tap starts afresh.
// Another key typed while the trigger is held, or another modifier held with it, spoils the
// press; a key typed between two taps breaks the pair. Events this program posted itself
// (found in the ledger) change nothing.
//
// Main thread only. The owner sets the trigger and the callbacks, then calls start().
class HotkeyMonitor : public QObject {
    Q_OBJECT
public:
    // The longest press that still counts as a tap.
    static constexpr Clock::Duration maxTapDuration = seconds(0.32);
    // The longest time from one tap's release to the next one's that makes them a double tap.
    static constexpr Clock::Duration maxGap = seconds(0.42);

    // `source` may be null (no way to watch keys here): start() then installs nothing.
    // `ledger` holds the events the program posts itself; null when it posts none.
    explicit HotkeyMonitor(std::shared_ptr<KeyEventSource> source,
                           std::shared_ptr<PostedEventLedger> ledger = nullptr,
                           QObject* parent = nullptr);
    ~HotkeyMonitor() override;

    // Called for a double tap and for the fallback hot key.
    std::function<void()> onTrigger;
    // Called for a single tap, at its release.
    std::function<void()> onTap;
    // Called when Escape goes down; the key still reaches the focused application.
    std::function<void()> onEscape;
    // The modifier watched. May change at any time; the tap state is kept.
    TriggerKey trigger;

    // Replaces whatever the last start installed: watches the keyboard and, when
    // `fallbackHotkey`, reserves Control+Alt+Space. What the desktop refuses is left out
    // silently (see isWatching() and hasFallbackHotkey()). The tap state is kept.
    void start(bool fallbackHotkey);
    // Stops watching and frees the fallback hot key. The tap state is kept.
    void stop();

    // Whether the last start got a watch of the keyboard.
    bool isWatching() const { return watchRegistration != nullptr; }
    // Whether the last start reserved the fallback hot key.
    bool hasFallbackHotkey() const { return fallback != nullptr; }

private:
    void handle(const KeyEvent& event);
    bool isOwn(const KeyEvent& event);
    void handleModifier(const KeyEvent& event);
    void handleKeyDown(const KeyEvent& event);

    std::shared_ptr<KeyEventSource> source;
    std::shared_ptr<PostedEventLedger> ledger;
    PostedEventLedger::Cursor ledgerCursor;

    std::unique_ptr<KeyEventSource::Registration> watchRegistration;
    std::unique_ptr<KeyEventSource::Registration> fallback;

    // When the last single tap was released; empty when no tap waits for its second.
    std::optional<Clock::Duration> lastTapUp;
    // When the trigger last went down.
    Clock::Duration pressStart{0};
    // The trigger is held.
    bool pressing = false;
    // Another key or modifier was used during the current press.
    bool interrupted = false;
};

} // namespace ixo

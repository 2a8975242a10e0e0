#pragma once

#include "base/Clock.h"

#include <QMutex>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

namespace ixo {

// The input events this program posts itself, so that whoever watches the desktop's input
// (hot keys, the user-takeover watch, the routine watcher, the workflow recorder) can tell them
// from the user's; and, beside them, every other way the program acts on the desktop
// (accessibility actions, addresses and programs it opens, scripts it runs), so that no answer
// to one of our questions can be taken as the user's while the program itself was acting.
//
// X11 gives posted events no mark of their own: every program's XTest events come from the
// same virtual device. So the poster writes each event here just before it sends it, and a
// watcher claims the synthetic events that come back. Events come back in the order they were
// posted, so each watcher keeps a Cursor and claims forward from it; several watchers each
// see every posted event once.
//
// Any thread may record; claiming happens where the events are watched (the main thread).
class PostedEventLedger {
public:
    // Keys carry their device code (X11: the keycode), buttons their number; a pointer motion
    // has code 0.
    enum class Kind : std::uint8_t {
        keyPress,
        keyRelease,
        pointerMotion,
        buttonPress,
        buttonRelease
    };

    // A posted event that has not come back after this long is taken as lost (its connection
    // died, or no watcher was running), so it can no longer hide a later event of the user's.
    static constexpr Clock::Duration retention = seconds(2);
    // Bound on what is kept, should a poster outrun every watcher.
    static constexpr std::size_t capacity = 1024;

    // One watcher's place: the newest record it has claimed.
    struct Cursor {
        std::uint64_t claimed = 0;
    };

    // Notes that the program is about to post an event of `kind` for the device key or button
    // `code` (0 for a motion).
    void record(Kind kind, std::uint32_t code);

    // Whether a synthetic event of `kind` and `code` that just came back is one of ours: the
    // first record after `cursor`, younger than `retention`, of that kind and code. Moves the
    // cursor to it; records it skipped were lost on the way.
    bool claim(Cursor& cursor, Kind kind, std::uint32_t code);

    // When the program last recorded an event (Clock's monotonic time), kept after the record
    // itself expired; none before the first. Tells the user's idle time from the program's.
    std::optional<Clock::Duration> lastRecorded() const;

    // Notes that the program acts on the desktop now in a way that posts no input of its own:
    // an accessibility action on another application's control, an address or a program it
    // opens. Record it before acting, as posted events are.
    void noteAction();
    // Marks an action that lasts (a shell script's run) for as long as the token lives. The
    // token may outlive the ledger.
    std::shared_ptr<void> actionUnderWay();
    // When the program last acted on the desktop in any way, posted input included; now while
    // an action is under way; none before the first.
    std::optional<Clock::Duration> lastActed() const;

private:
    struct Entry {
        std::uint64_t sequence;
        Kind kind;
        std::uint32_t code;
        Clock::Duration at;
    };

    void dropExpired(Clock::Duration now);

    mutable QMutex mutex;
    std::deque<Entry> entries;
    std::uint64_t lastSequence = 0;
    std::optional<Clock::Duration> newest;
    // Actions other than posted input: the newest, and how many are under way (shared with
    // their tokens).
    struct Acting {
        QMutex mutex;
        std::optional<Clock::Duration> newest;
        int underWay = 0;
    };
    std::shared_ptr<Acting> acting = std::make_shared<Acting>();
};

} // namespace ixo

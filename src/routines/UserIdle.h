#pragma once

#include "base/Clock.h"

#include <functional>
#include <optional>

namespace ixo {

// How long the user has left the mouse and keyboard alone. The display server counts the time
// since the last input of any kind, and the program's own posted input and its display wakes
// reset that count as the user's would; so a reading whose last input is no later than the
// program's own last input (within `ownSlack`) is taken as the program's, and the user's idle
// time then runs from the last input an earlier reading gave to the user, or at least from the
// program's own last input. Sampled at every tick of the automation centre, so the user's last
// input is known from before each run. Main thread only.
class UserIdle {
public:
    // How close to the program's own input a last input may be and still count as the
    // program's: the server's time and ours are read a moment apart.
    static constexpr double ownSlack = 1;

    // `systemIdle`: seconds since any input, none when unknown. `lastOwnInput`: when the
    // program last posted input (Clock's monotonic time), none when it never did.
    UserIdle(std::function<std::optional<double>()> systemIdle,
             std::function<std::optional<Clock::Duration>()> lastOwnInput);

    // The program itself just reset the display's idle count (a display wake).
    void noteOwnInput();
    // Seconds since the user's own last input; none when the display server cannot say.
    std::optional<double> seconds();

private:
    std::function<std::optional<double>()> systemIdle;
    std::function<std::optional<Clock::Duration>()> lastOwnInput;
    std::optional<Clock::Duration> ownNoted;
    // When the user's last input came, as the latest reading that was the user's showed it.
    std::optional<Clock::Duration> userLast;
};

} // namespace ixo

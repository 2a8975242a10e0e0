#pragma once

#include "base/SteppedClock.h"

namespace ixo::test {

// Virtual time for tests: the program's stepped clock, starting at a fixed wall time so tests
// that print times are repeatable.
class VirtualClock final : public SteppedClock {
public:
    explicit VirtualClock(QDateTime start = QDateTime(QDate(2026, 3, 2), QTime(9, 0)))
        : SteppedClock(std::move(start)) {}
};

} // namespace ixo::test

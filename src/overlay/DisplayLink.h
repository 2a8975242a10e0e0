#pragma once

#include "base/Timer.h"

#include <QObject>

namespace ixo {

// The frame clock of the overlay views: 60 ticks a second on Clock, so virtual time drives
// it in tests. Each tick carries the time of Clock's monotonic clock in seconds (the views'
// "media time"). It runs only between start() and stop(); a view starts it while it is in a
// window and has per-frame work. Main thread only.
class DisplayLink : public QObject {
    Q_OBJECT
public:
    static constexpr double framesPerSecond = 60;

    explicit DisplayLink(QObject* parent = nullptr);

    // Starts ticking; does nothing when already running.
    void start();
    void stop();
    bool isRunning() const;

Q_SIGNALS:
    void tick(double timestamp);

private:
    Timer timer;
};

} // namespace ixo

#pragma once

#include "base/Clock.h"

#include <QObject>

namespace ixo {

// A repeating or single-shot timer that runs on Clock, so virtual time drives it in tests.
// Lives on the main thread; stops when destroyed.
class Timer : public QObject {
    Q_OBJECT
public:
    explicit Timer(QObject* parent = nullptr);
    ~Timer() override;

    void setInterval(Clock::Duration interval) { intervalValue = interval; }
    Clock::Duration interval() const { return intervalValue; }
    void setSingleShot(bool single) { singleShotValue = single; }
    bool isSingleShot() const { return singleShotValue; }
    bool isActive() const { return pending != 0; }

    // (Re)starts the timer: the first timeout comes one interval from now.
    void start();
    void start(Clock::Duration interval);
    void stop();

Q_SIGNALS:
    void timeout();

private:
    void arm();

    Clock::Duration intervalValue{0};
    bool singleShotValue = false;
    Clock::TimerId pending = 0;
};

} // namespace ixo

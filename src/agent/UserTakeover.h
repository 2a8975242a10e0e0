#pragma once

#include "base/Async.h"
#include "platform/InputWatch.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointF>

#include <functional>
#include <memory>
#include <optional>

namespace ixo {

class Timer;

// Notices when the user works the mouse or keyboard while a computer task runs, pauses the
// program's screen actions until they are done, and carries on by itself after a quiet
// spell, when told to, or when the task ends. One per process (the delegate makes it);
// main thread only.
//
// Every actor about to act on the screen calls taskActing() and waits in waitWhilePaused();
// the screen gate marks while the program itself posts input (setIxoActing), so those
// events never count as the user's.
class UserTakeover : public QObject {
    Q_OBJECT

public:
    // How far the mouse must travel in one movement run before it counts, in pixels.
    static constexpr double nudgeDistance = 24;
    static constexpr double tickSeconds = 0.25;
    static constexpr double moveRunBreakSeconds = 0.6; // no moves this long: a new run
    static constexpr double afterResumeSeconds = 1.5;  // no movement pause this soon after a resume
    static constexpr double mouseStoppedSeconds = 2;   // a movement pause ends
    static constexpr double takeoverQuietSeconds = 8;  // a takeover ends
    static constexpr double countdownSeconds = 3;      // resumeIn is shown this long before
    static constexpr double heldStopSeconds = 180;     // held and untouched this long: stop

    // `input` may be null: the watcher then never sees the user (nothing pauses by itself).
    explicit UserTakeover(std::shared_ptr<InputWatch> input, QObject* parent = nullptr);
    ~UserTakeover() override;

    // ---- Published state ----
    bool paused() const { return isPaused; }
    bool tookOver() const { return isTakenOver; }
    bool ixoActing() const { return acting; }
    bool held() const { return isHeld; }
    std::optional<int> resumeIn() const { return countdown; }
    bool watching() const { return isWatching; }
    QDateTime pausedAt() const { return pauseBegan; }

    // Set by the screen gate while the program holds it and posts its own input.
    void setIxoActing(bool value);

    // Whether a computer task runs; a change to false stops watching and resumes any pause
    // ("the task is over"). The same value again does nothing.
    void setTaskRunning(bool running);
    // Called before a task acts on the screen: starts watching while a task runs.
    void taskActing();
    // Returns at once when not paused, else when a resume wakes it. Never throws.
    QCoro::Task<void> waitWhilePaused();
    // The user changed the screen (clicked, typed, dragged, scrolled) after `time`.
    bool changedSince(const QDateTime& time) const;
    // Ends a pause, logging the reason; nothing when not paused.
    void resume(const QString& reason);
    // The user asked the program to wait: no automatic resume until told.
    void hold();
    // The island's stop: calls onStop.
    void stop();
    // Test entry: input now, as a click (change) or a mouse move.
    void simulate(bool change);

    // Stops the running task; set by the delegate.
    std::function<void()> onStop;

    // The note for the model after a takeover, naming the actions that were not done.
    static QString note(const QList<QJsonObject>& skipped);

Q_SIGNALS:
    void pausedChanged(bool paused);
    void tookOverChanged(bool tookOver);
    void ixoActingChanged(bool acting);
    void heldChanged(bool held);
    void resumeInChanged(std::optional<int> seconds);

private:
    void startWatching();
    void stopWatching();
    void saw(const InputEvent& event);
    void onTick();
    void pause(bool change, const QString& reason);

    std::shared_ptr<InputWatch> input;
    bool isPaused = false;
    bool isTakenOver = false;
    bool acting = false;
    bool isHeld = false;
    std::optional<int> countdown;
    bool isWatching = false;
    QDateTime lastChange;
    QDateTime pauseBegan;
    QDateTime lastInput;
    QDateTime resumedAt;
    bool task = false;
    QList<Completion> waiters;
    Timer* timer = nullptr;
    double travel = 0;
    std::optional<QPointF> lastPoint;
    QDateTime lastMove;
};

} // namespace ixo

#include "agent/UserTakeover.h"

#include "agent/ActionText.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "base/Timer.h"

#include <QLineF>

#include <cmath>

namespace ixo {

namespace {

double secondsBetween(const QDateTime& from, const QDateTime& to) {
    return double(from.msecsTo(to)) / 1000.0;
}

QString reasonOf(InputEvent::Kind kind) {
    switch (kind) {
    case InputEvent::Kind::mouseDragged:
        return QStringLiteral("dragged");
    case InputEvent::Kind::keyDown:
        return QStringLiteral("typed");
    case InputEvent::Kind::scroll:
        return QStringLiteral("scrolled");
    case InputEvent::Kind::mouseDown:
    case InputEvent::Kind::mouseMoved:
        break;
    }
    return QStringLiteral("clicked");
}

} // namespace

UserTakeover::UserTakeover(std::shared_ptr<InputWatch> input, QObject* parent)
    : QObject(parent), input(std::move(input)) {}

UserTakeover::~UserTakeover() {
    if (input && isWatching) input->stop();
    // Nobody waits for ever on a watcher that is gone.
    const auto parked = std::exchange(waiters, {});
    for (Completion waiter : parked)
        waiter.complete();
}

void UserTakeover::setIxoActing(bool value) {
    if (acting == value) return;
    acting = value;
    Q_EMIT ixoActingChanged(acting);
}

void UserTakeover::setTaskRunning(bool running) {
    if (task == running) return;
    task = running;
    if (!running) stopWatching();
}

void UserTakeover::taskActing() {
    if (task && !isWatching) startWatching();
}

QCoro::Task<void> UserTakeover::waitWhilePaused() {
    if (!isPaused) co_return;
    Completion resumed;
    waiters.append(resumed);
    co_await resumed;
}

bool UserTakeover::changedSince(const QDateTime& time) const {
    return lastChange.isValid() && (!time.isValid() || lastChange > time);
}

void UserTakeover::resume(const QString& reason) {
    if (!isPaused) return;
    Log::info(QStringLiteral("Ixo carries on (") + reason + QStringLiteral(")"));
    isPaused = false;
    const bool wasTakenOver = std::exchange(isTakenOver, false);
    const bool wasHeld = std::exchange(isHeld, false);
    const bool hadCountdown = countdown.has_value();
    countdown.reset();
    resumedAt = Clock::now();
    travel = 0;
    Q_EMIT pausedChanged(false);
    if (wasTakenOver) Q_EMIT tookOverChanged(false);
    if (wasHeld) Q_EMIT heldChanged(false);
    if (hadCountdown) Q_EMIT resumeInChanged(std::nullopt);
    const auto parked = std::exchange(waiters, {});
    for (Completion waiter : parked)
        waiter.complete();
}

void UserTakeover::hold() {
    if (!isPaused || isHeld) return;
    isHeld = true;
    const bool hadCountdown = countdown.has_value();
    countdown.reset();
    Log::info(QStringLiteral("Ixo waits until it's told to carry on"));
    Q_EMIT heldChanged(true);
    if (hadCountdown) Q_EMIT resumeInChanged(std::nullopt);
}

void UserTakeover::stop() {
    if (onStop) onStop();
}

void UserTakeover::simulate(bool change) {
    lastInput = Clock::now();
    if (change) lastChange = lastInput;
    pause(change, change ? QStringLiteral("clicked (simulated)")
                         : QStringLiteral("moved the mouse (simulated)"));
}

QString UserTakeover::note(const QList<QJsonObject>& skipped) {
    QStringList labels;
    for (const QJsonObject& action : skipped) {
        const QJsonValue type = action.value(QStringLiteral("type"));
        const QString name = type.isString() ? type.toString() : QString();
        if (name == QStringLiteral("screenshot") || name == QStringLiteral("wait")) continue;
        labels << ActionText::describe(action);
    }
    const QString middle = labels.isEmpty()
                               ? QStringLiteral("Ixo waited for them to finish. ")
                               : QStringLiteral("these actions weren't done: ") +
                                     labels.join(QStringLiteral(", ")) + QStringLiteral(". ");
    return QStringLiteral("The user took over the mouse and keyboard while you were working and "
                          "may have changed "
                          "things on screen, so ") +
           middle +
           QStringLiteral("This screenshot shows the screen as they left it: carry on from there, "
                          "without redoing "
                          "anything they've already done.");
}

void UserTakeover::startWatching() {
    lastPoint.reset();
    travel = 0;
    if (input) {
        QPointer<UserTakeover> self(this);
        const bool started = input->start([self](const InputEvent& event) {
            if (self) self->saw(event);
        });
        if (started)
            isWatching = true;
        else
            Log::info(QStringLiteral("Can't watch the mouse and keyboard: ") +
                      input->unavailableReason());
    }
    if (!timer) {
        timer = new Timer(this);
        timer->setInterval(seconds(tickSeconds));
        connect(timer, &Timer::timeout, this, &UserTakeover::onTick);
    }
    if (!timer->isActive()) timer->start();
}

void UserTakeover::stopWatching() {
    if (input && isWatching) input->stop();
    isWatching = false;
    if (timer) timer->stop();
    lastChange = QDateTime();
    resume(QStringLiteral("the task is over"));
}

void UserTakeover::saw(const InputEvent& event) {
    const QDateTime now = Clock::now();
    if (event.ours) {
        lastPoint = event.location;
        travel = 0;
        return;
    }
    const bool move = event.kind == InputEvent::Kind::mouseMoved;
    // Input that a program posts on our behalf while we hold the screen (a script's key
    // presses) is ours too, though it went through another program.
    if (acting && !move && event.scripted) return;
    if (event.kind == InputEvent::Kind::keyDown && event.key == Key::escape) return;
    if (move) {
        if (!lastPoint || !lastMove.isValid() ||
            secondsBetween(lastMove, now) >= moveRunBreakSeconds)
            travel = 0;
        else
            travel += QLineF(*lastPoint, event.location).length();
        lastPoint = event.location;
        lastMove = now;
        if (isPaused) {
            lastInput = now;
            return;
        }
        if (travel < nudgeDistance) return;
        if (resumedAt.isValid() && secondsBetween(resumedAt, now) <= afterResumeSeconds) return;
        lastInput = now;
        pause(false, QStringLiteral("moved the mouse"));
        return;
    }
    lastInput = now;
    lastChange = now;
    pause(true, reasonOf(event.kind));
}

void UserTakeover::pause(bool change, const QString& reason) {
    if (change && !isTakenOver) {
        isTakenOver = true;
        Log::info(QStringLiteral("The user ") + reason +
                  QStringLiteral(" while Ixo worked: Ixo waits to be told to carry on"));
        Q_EMIT tookOverChanged(true);
    }
    if (!isPaused) {
        isPaused = true;
        pauseBegan = Clock::now();
        if (!change)
            Log::info(QStringLiteral("The user ") + reason +
                      QStringLiteral(" while Ixo worked: Ixo holds off until it stops"));
        Q_EMIT pausedChanged(true);
    }
}

void UserTakeover::onTick() {
    if (!isPaused) return;
    const double quiet = secondsBetween(lastInput, Clock::now());
    // Held means no resume by itself, whatever began the pause.
    if (!isTakenOver && !isHeld && quiet >= mouseStoppedSeconds) {
        resume(QStringLiteral("the mouse stopped"));
        return;
    }
    if (isTakenOver && !isHeld) {
        const double left = takeoverQuietSeconds - quiet;
        if (left <= 0) {
            resume(QStringLiteral("the user left the controls alone for %1 s")
                       .arg(int(takeoverQuietSeconds)));
            return;
        }
        const std::optional<int> shown =
            left <= countdownSeconds ? std::optional<int>(int(std::ceil(left))) : std::nullopt;
        if (shown != countdown) {
            countdown = shown;
            Q_EMIT resumeInChanged(countdown);
        }
        return;
    }
    if (quiet >= heldStopSeconds) {
        Log::info(QStringLiteral("Ixo's task was left paused for %1 minutes; stopping it")
                      .arg(int(heldStopSeconds / 60)));
        if (onStop) onStop();
    }
}

} // namespace ixo

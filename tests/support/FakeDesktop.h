#pragma once

// A desktop for tests of screen actions: a poster that writes down every input event, and a
// plain grey screen to take screenshots of, which a test can make fail or hold back.
#include "base/Clock.h"
#include "platform/InputPoster.h"
#include "platform/ScreenGrabber.h"

#include <QImage>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace ixo::test {

struct Posted {
    enum class Kind { move, buttonDown, buttonUp, scroll, keyDown, keyUp, text };
    Kind kind;
    QPointF at;
    int button = 0;
    double dx = 0, dy = 0;
    std::uint32_t keysym = 0;
    QString text;
    InputPoster::Modifiers modifiers;
    // Virtual milliseconds since the fixture began.
    double ms = 0;
    // Whether the left button was down when a motion was posted: the motion is a drag.
    bool dragging = false;
};

// The desktop as the controller sees it: every event is written down, the pointer follows.
class RecordingPoster final : public InputPoster {
public:
    std::optional<QPointF> pointerLocation() override { return location; }
    void move(QPointF to, Modifiers held) override {
        add({Posted::Kind::move, to, 0, 0, 0, 0, {}, held});
        if (location) location = to;
    }
    void button(int number, bool down, QPointF at, Modifiers held) override {
        add({down ? Posted::Kind::buttonDown : Posted::Kind::buttonUp,
             at,
             number,
             0,
             0,
             0,
             {},
             held});
        if (number == leftButton) leftDown = down;
        if (down)
            buttonsDown.insert(number);
        else
            buttonsDown.erase(number);
    }
    void scroll(double dx, double dy, Modifiers held) override {
        add({Posted::Kind::scroll, {}, 0, dx, dy, 0, {}, held});
    }
    void key(std::uint32_t keysym, bool down, Modifiers held) override {
        add({down ? Posted::Kind::keyDown : Posted::Kind::keyUp, {}, 0, 0, 0, keysym, {}, held});
        if (down)
            keysDown.insert(keysym);
        else
            keysDown.erase(keysym);
    }
    void text(const QString& text, Modifiers held) override {
        add({Posted::Kind::text, {}, 0, 0, 0, 0, text, held});
    }

    std::vector<Posted> of(Posted::Kind kind) const {
        std::vector<Posted> found;
        for (const Posted& e : events)
            if (e.kind == kind) found.push_back(e);
        return found;
    }

    // Nothing held down: every key and button that went down came back up.
    bool allUp() const { return keysDown.empty() && buttonsDown.empty(); }

    std::optional<QPointF> location = QPointF(0, 0);
    bool leftDown = false;
    // The keys and buttons down now, as the desktop would see them.
    std::set<std::uint32_t> keysDown;
    std::set<int> buttonsDown;
    std::vector<Posted> events;
    // Told of every event just after it is written down.
    std::function<void(const Posted&)> onPosted;

private:
    void add(Posted event) {
        event.ms =
            std::chrono::duration<double, std::milli>(Clock::instance().monotonicNow()).count();
        event.dragging = leftDown;
        events.push_back(event);
        if (onPosted) onPosted(event);
    }
};

// A 1000×500 desktop whose pixels are all one grey. Grabs run on the capture thread: a test
// can make them throw (`failWith`) or wait until it lets them go (hold() and release()).
class PlainDesktop final : public ScreenGrabber {
public:
    ~PlainDesktop() override { release(); }

    std::optional<Screen> primaryScreen() override { return Screen{QRectF(0, 0, 1000, 500), 1}; }
    QImage grab(const QRect& nativeArea) override {
        std::unique_lock lock(mutex);
        ++grabs;
        gate.wait(lock, [this] { return !held; });
        if (failWith) throw std::runtime_error(*failWith);
        QImage image(nativeArea.size(), QImage::Format_RGB32);
        image.fill(Qt::gray);
        return image;
    }
    std::optional<QPointF> pointerPosition() override { return QPointF(300, 100); }

    void hold() {
        std::lock_guard lock(mutex);
        held = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            held = false;
        }
        gate.notify_all();
    }
    void fail(std::optional<std::string> reason) {
        std::lock_guard lock(mutex);
        failWith = std::move(reason);
    }
    int grabCount() {
        std::lock_guard lock(mutex);
        return grabs;
    }

private:
    std::mutex mutex;
    std::condition_variable gate;
    bool held = false;
    std::optional<std::string> failWith;
    int grabs = 0;
};

} // namespace ixo::test

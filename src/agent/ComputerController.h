#pragma once

#include "agent/ClipboardGuard.h"
#include "agent/ComputerError.h"
#include "agent/ScreenCapture.h"
#include "agent/ScreenFrame.h"
#include "base/Cancellation.h"
#include "platform/InputPoster.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace ixo {

// The notice that the program clicked somewhere, for the overlay to show where. Each
// controller has its own (ComputerController::clicks()); the signal is emitted on the main
// thread.
class ClickNotice : public QObject {
    Q_OBJECT
public:
Q_SIGNALS:
    // `point` is the clicked global point, in logical pixels.
    void ixoClicked(QPointF point);
};

// The one object through which the program acts on the user's screen. Whoever decides what
// to do hands it actions as canonical action records (a JSON object with a "type" and that
// type's keys) and it carries each out as synthetic mouse and keyboard events, or as typed or
// pasted text.
//
// Coordinates in the records are pixels of the latest screenshot: adoptFrame() takes the
// frame of each capture, and before the first one the frame is the area the controller works
// in at one logical pixel per screenshot pixel.
//
// Every pause between events waits on Clock with the caller's cancellation token. Once the
// token is cancelled an action posts nothing more: typing stops at the next character, glides,
// drags and scrolls where they are, and a cancelled action never starts. A key or button that
// went down still goes back up. Cancellation never makes an operation throw.
//
// Nothing stays held by accident: an action that fails or is stopped releases every key and
// button the controller holds (also those held by earlier key_down and mouse_down actions), and
// so does the controller's destruction. Whoever runs a task calls releaseAll() when the task
// ends, so nothing a task held outlives it.
//
// Main thread only: a controller serves one sequence of actions at a time, each caller
// awaiting every perform() before it starts the next.
class ComputerController : public QObject {
    Q_OBJECT
public:
    using Modifiers = InputPoster::Modifiers;

    // A modifier key: the key it presses (0 for one this desktop cannot press) and the flag
    // it adds to the events made while it is down.
    struct ModifierKey {
        std::uint32_t keysym = 0;
        Modifiers flag;
    };

    // Texts of this many characters or more are pasted instead of typed.
    static constexpr qsizetype pasteThreshold = 41;
    // A text longer than this (in UTF-16 code units) is pasted without counting its
    // characters: no 40 characters a person types are that long.
    static constexpr qsizetype typedTextMostUnits = 4096;
    // How long after the last of a run of pastes the user's clipboard comes back.
    static constexpr Clock::Duration clipboardRestoreDelay = ClipboardGuard::restoreDelay;
    // The longest text one "type" action enters, in UTF-16 code units; a longer one is
    // refused whole rather than entered in part.
    static constexpr qsizetype maxTypedText = 100000;
    // The most keys one key_down, key_up, hold_key or keypress names.
    static constexpr qsizetype maxKeys = 16;
    // The most points of one drag's path.
    static constexpr qsizetype maxDragPoints = 500;
    // The most motion events of one drag: longer paths move in fewer, longer steps.
    static constexpr int maxDragMotions = 2000;
    // The most a scroll action scrolls on each axis, in pixels: bounds a model's runaway value.
    static constexpr double maxScrollDistance = 100000;

    // `poster` may be null (no desktop to post to): events are then skipped. `region` is the
    // part of the desktop this controller works in (logical pixels); none means the whole
    // primary screen.
    // `screen` takes the screenshots; none: there is no screen to look at (every screenshot
    // fails with noDisplay). `clipboard` is the program's one guard of the user's clipboard,
    // shared by every controller; none: this controller keeps a private one.
    explicit ComputerController(std::shared_ptr<InputPoster> poster,
                                std::optional<QRectF> region = std::nullopt,
                                QObject* parent = nullptr,
                                std::unique_ptr<ScreenCapture> screen = nullptr,
                                std::shared_ptr<ClipboardGuard> clipboard = nullptr);
    // Releases whatever the controller still holds.
    ~ComputerController() override;

    // Told of every click this controller makes, for the overlay to show where.
    ClickNotice& clicks() { return notice; }

    // The screenshot width used where no model session asks for another.
    static constexpr int defaultWidth = ScreenCapture::defaultWidth;
    // A screenshot of the region (or the primary screen) at most `maxWidth` pixels wide; once
    // it succeeds, later action coordinates are read in its pixels. Throws ComputerError.
    QCoro::Task<ScreenFrame> capture(double maxWidth);
    // A detailed screenshot of a rectangle given in pixels of the latest screenshot.
    QCoro::Task<ScreenFrame> zoom(QRectF region, double maxWidth);
    // Waits at least `least` seconds, then until the screen is still, at most `most` seconds,
    // or until `until` answers true. Never throws.
    QCoro::Task<void> settle(double least, double most, std::function<bool()> until = {},
                             CancellationToken token = {});
    // The pointer in pixels of the latest screenshot.
    QPoint cursorPosition() const;
    // When the latest screenshot was started; the distant past before the first.
    QDateTime lookedAt() const;

    // Carries out one action record completely (all its events and pauses). Throws
    // ComputerError for an unsupported type or bad arguments. An action that throws, or whose
    // token is cancelled, ends with releaseAll().
    QCoro::Task<void> perform(QJsonObject action, CancellationToken token = {});
    // Whether perform() carries out actions of `type` ("click", "type", "wait", ...).
    static bool performs(const QString& type);

    // Lets go of every key and button this controller holds down, at once: the buttons first,
    // then the keys, the last pressed first. Forgets the held modifiers and the held left
    // button. Does nothing when nothing is held.
    void releaseAll();
    // Some key or button this controller pressed is still down.
    bool holdsInput() const { return !keysDown.empty() || !buttonsDown.empty(); }

    // The settle time in seconds that a burst of actions needs before the screen is looked at.
    static double settleDelay(const QList<QJsonObject>& burst);
    // The longest an action waits by itself, in seconds: a wait's length, a held key's hold;
    // 0 for the others.
    static double waitSeconds(const QJsonObject& action);

    // Screenshot pixel coordinates to a global point, clamped into the displayed area.
    QPointF globalPoint(double x, double y) const;
    // Where an action acts: its "x" and "y" through globalPoint(), else (with `orHere`) the
    // pointer's location. Throws badArguments with `type` when neither is to be had.
    QPointF point(const QJsonObject& action, const QString& type, bool orHere);
    // The points of a "path" value, in screenshot pixels: each member a dictionary with
    // numeric "x" and "y" or a list whose first two members are numbers; others are skipped.
    static QList<QPointF> dragPath(const QJsonValue& path);
    // A number as actions carry them (IxoRelay::number): a JSON number, a boolean as 1 or 0,
    // or a text that is wholly a number. Anything else, and values that are not finite, is
    // absent.
    static std::optional<double> number(const QJsonValue& value);

    // The primitives, at global points.
    QCoro::Task<void> moveMouse(QPointF to, Modifiers flags, CancellationToken token = {});
    QCoro::Task<void> click(QPointF at, QString button, Modifiers flags, int count,
                            CancellationToken token = {});
    // A plain left click at a global point, after a glide there; the point is not clamped.
    QCoro::Task<void> click(QPointF atGlobal, CancellationToken token = {});
    QCoro::Task<void> drag(QList<QPointF> points, Modifiers flags, CancellationToken token = {});
    QCoro::Task<void> scroll(double dx, double dy, Modifiers flags, CancellationToken token = {});
    // Presses (`down`) or releases the named keys and keeps them so. Pressing refuses an
    // unknown name before anything goes down; releasing lets every known key go before it
    // reports the unknown one. At most maxKeys names.
    QCoro::Task<void> press(QStringList names, bool down, CancellationToken token = {});
    // One key combination; an unknown name is refused before anything goes down. At most
    // maxKeys names.
    QCoro::Task<void> keypress(QStringList names, CancellationToken token = {});
    // Types a text, or pastes it when it is long; never throws. A text longer than
    // maxTypedText is not entered at all (perform() refuses it with an error).
    QCoro::Task<void> typeText(QString text, CancellationToken token = {});
    // One text as key presses of its characters.
    void postUnicode(const QString& text, Modifiers flags);

    static std::optional<ModifierKey> modifier(const QString& name);
    static std::optional<std::uint32_t> keyCode(const QString& name);
    static Modifiers modifierFlags(const QStringList& names);
    // Trims horizontal white space from both ends, then upper-cases.
    static QString normalized(const QString& name);
    // Emits ClickNotice::ixoClicked with the point, from the main loop; returns at once.
    void announce(QPointF click);

    // Takes the geometry of a fresh screenshot: what it shows and at what scale.
    void adoptFrame(const ScreenFrame& frame);

    QRectF displayBounds() const { return bounds; }
    double pointScale() const { return scale; }
    std::optional<QRectF> region() const { return workRegion; }
    bool leftHeld() const { return leftDown; }
    Modifiers heldFlags() const { return held; }

private:
    QCoro::Task<void> act(QJsonObject action, CancellationToken token);
    QCoro::Task<void> pause(double ms, const CancellationToken& token);
    QCoro::Task<void> paste(QString text, CancellationToken token);
    std::optional<QPointF> pointerLocation() const;
    void post(const std::function<void(InputPoster&)>& event) const;
    // Posts a key or button event and keeps count of what is down. `flag` is the modifier the
    // key is, if any.
    void postKey(std::uint32_t keysym, bool down, Modifiers held, Modifiers flag = {});
    void postButton(int number, bool down, QPointF at, Modifiers held);
    // The modifiers among the keys down now.
    Modifiers modifiersDown() const;

    std::shared_ptr<InputPoster> poster;
    bool leftDown = false;
    Modifiers held;
    QRectF bounds;
    double scale = 1;
    std::optional<QRectF> workRegion;
    // Keys and buttons down now, in the order they went down.
    struct KeyDown {
        std::uint32_t keysym;
        Modifiers flag; // the modifier it is, if any
    };
    std::vector<KeyDown> keysDown;
    std::vector<std::pair<int, QPointF>> buttonsDown;
    std::shared_ptr<ClipboardGuard> clipboard;
    std::unique_ptr<ScreenCapture> screen;
    ClickNotice notice;
    // The geometry of the latest screenshot (the whole screen at one point per pixel before
    // the first): what zoom and the pointer position are read in.
    ScreenFrame latest() const;
};

} // namespace ixo

#include "selftest/PointerTests.h"

#include "base/Async.h"
#include "base/Worker.h"
#include "overlay/CursorGlow.h"
#include "overlay/SystemCursor.h"
#include "platform/InputPoster.h"
#include "platform/OverlaySprites.h"
#include "platform/ScreenGrabber.h"
#include "platform/WindowSystem.h"

#include <QDir>

#include <cmath>
#include <exception>
#include <memory>

namespace ixo::PointerTests {

namespace {

using PointerChecks::Verdict;

CursorGlow::Parts partsOf(const Modes::Desktop& desktop) {
    CursorGlow::Parts parts;
    parts.sprites = desktop.sprites;
    parts.windows = desktop.windows;
    parts.cursor = desktop.cursor;
    parts.settings = desktop.settings;
    parts.input = desktop.glowInput;
    parts.session = desktop.session;
    return parts;
}

QCoro::Task<void> wait(double secondsToWait) {
    QCoro::Task<bool> sleep = sleepFor(seconds(secondsToWait));
    co_await std::move(sleep);
}

// Where the mouse is, (0, 0) when the desktop does not say.
QPointF mouse(const Modes::Desktop& desktop) {
    const std::optional<QPointF> at =
        desktop.windows ? desktop.windows->pointer() : std::optional<QPointF>();
    return at.value_or(QPointF(0, 0));
}

// An event location relative to `frame` (y up), whether or not the frame holds it.
QPointF relative(QPointF location, const QRectF& frame, double top) {
    return {location.x() - frame.x(), (top - location.y()) - frame.y()};
}

std::optional<OverlaySprites::State> stateOf(const Modes::Desktop& desktop, OverlaySprites::Id id) {
    if (!desktop.sprites || id == 0) return std::nullopt;
    return desktop.sprites->state(id);
}

bool isShown(const std::optional<OverlaySprites::State>& state) {
    return state && state->shown;
}

// The own pointer is wanted and the server shows one of the screens' pointer sprites.
bool pointerShown(const Modes::Desktop& desktop, const CursorGlow& glow) {
    if (!glow.pointerWanted()) return false;
    for (const CursorGlow::Overlay& overlay : glow.overlays())
        if (isShown(stateOf(desktop, overlay.pointer))) return true;
    return false;
}

// One step of the agent's or the user's hand: one point right, the next one point left.
void nudge(InputPoster* poster, double& step) {
    if (!poster) return;
    const QPointF at = poster->pointerLocation().value_or(QPointF(0, 0));
    poster->move(at + QPointF(step, 0), {});
    step = -step;
}

// The own pointer's tip against the mouse on the screen whose pointer sprite shows; nothing
// when none shows or the mouse is on another screen.
std::optional<Verdict> placement(const Modes::Desktop& desktop, const CursorGlow& glow) {
    for (const CursorGlow::Overlay& overlay : glow.overlays()) {
        const std::optional<OverlaySprites::State> state = stateOf(desktop, overlay.pointer);
        if (!isShown(state)) continue;
        const std::optional<QPointF> at =
            CursorGlow::local(mouse(desktop), overlay.frame, glow.top());
        if (!at) return std::nullopt;
        const QPointF tip = state->geometry.topLeft() + CursorGlow::pointerTip;
        return PointerChecks::placement(relative(tip, overlay.frame, glow.top()), *at);
    }
    return std::nullopt;
}

// The desktop's pixels, native, as far as the screens reach; the primary screen's alone when
// the window system does not list them.
QRect desktopArea(const Modes::Desktop& desktop, const ScreenGrabber::Screen& primary) {
    QRectF area = primary.geometry;
    if (desktop.windows)
        for (const ScreenRecord& screen : desktop.windows->screens())
            area = area.united(screen.geometry);
    const double scale = primary.devicePixelRatio;
    return QRectF(area.topLeft() * scale, area.size() * scale).toAlignedRect();
}

// The own pointer's colours in a square around the mouse, as the screen shows it. Answers
// false without a line when there is no screen or nothing of the square lies on it.
QCoro::Task<bool> pointerOnScreen(Modes::Desktop desktop, Print print, QString folder) {
    if (!desktop.grabber || !desktop.captureWorker) {
        print(PointerChecks::captureFailed(QStringLiteral("this desktop cannot be captured")).line);
        co_return false;
    }
    const std::optional<ScreenGrabber::Screen> primary = desktop.grabber->primaryScreen();
    if (!primary) co_return false;
    const double scale = primary->devicePixelRatio > 0 ? primary->devicePixelRatio : 1;
    const QRect area =
        PointerChecks::cropArea(mouse(desktop), scale, desktopArea(desktop, *primary));
    if (area.isEmpty()) co_return false;

    std::function<QImage()> job = [grabber = desktop.grabber, area] { return grabber->grab(area); };
    QImage crop;
    QString failure;
    try {
        crop = co_await desktop.captureWorker->run<QImage>(std::move(job));
    } catch (const std::exception& error) {
        failure = QString::fromLocal8Bit(error.what());
    }
    if (crop.isNull() && failure.isEmpty()) failure = QStringLiteral("the screen gave no image");
    if (!failure.isEmpty()) {
        print(PointerChecks::captureFailed(failure).line);
        co_return false;
    }
    const QString path = QDir(folder).filePath(QStringLiteral("pointer-test.png"));
    // The picture is for the tester to look at; the check does not depend on it.
    crop.save(path, "PNG");
    const Verdict verdict = PointerChecks::onScreen(PointerChecks::dartPixels(crop), path);
    print(verdict.line);
    co_return verdict.pass;
}

} // namespace

QCoro::Task<bool> pointer(Modes::Desktop desktop, PointerOptions options) {
    bool result = true;
    double step = 1;
    CursorGlow glow(partsOf(desktop));

    const auto check = [&](const QString& label, bool cursorShown, bool ownPointerShown) {
        const std::optional<bool> cursor =
            desktop.cursor ? desktop.cursor->isVisible() : std::optional<bool>();
        const Verdict verdict = PointerChecks::visibility(
            label, cursor, pointerShown(desktop, glow), cursorShown, ownPointerShown);
        options.print(verdict.line);
        result = result && verdict.pass;
    };

    check(QStringLiteral("Before"), true, false);

    glow.update(true);
    co_await wait(0.6);
    check(QStringLiteral("Ixo takes over"), false, true);

    if (const std::optional<Verdict> placed = placement(desktop, glow)) {
        options.print(placed->line);
        result = result && placed->pass;
    }

    // Named: the copies of the arguments must not live inside the co_await (GCC 12).
    QCoro::Task<bool> look = pointerOnScreen(desktop, options.print, options.pictureFolder);
    const bool onScreen = co_await std::move(look);
    result = result && onScreen;

    if (options.hold) {
        options.print(QStringLiteral("Holding the cursor hidden for 60 s (kill Ixo to check it "
                                     "comes back)"));
        co_await wait(60);
    }

    nudge(desktop.userPoster.get(), step);
    co_await wait(0.3);
    check(QStringLiteral("The user moves the mouse"), true, false);

    nudge(desktop.poster.get(), step);
    co_await wait(0.3);
    check(QStringLiteral("Ixo moves it again"), false, true);

    if (options.block) options.block(seconds(3.8));
    check(QStringLiteral("Ixo's main thread stalls 3.8 s"), true, false);

    nudge(desktop.poster.get(), step);
    co_await wait(0.3);
    check(QStringLiteral("Ixo moves it after the stall"), false, true);

    glow.update(false);
    co_await wait(0.3);
    check(QStringLiteral("The task ends"), true, false);

    co_return result;
}

std::vector<Verdict> screenMapping(const QList<QRectF>& geometries) {
    std::vector<Verdict> lines;
    if (geometries.isEmpty()) return lines;
    const double top = geometries.first().y() + geometries.first().height();
    QList<QRectF> frames;
    for (const QRectF& geometry : geometries)
        frames << CursorGlow::frameOf(geometry, top);

    for (qsizetype i = 0; i < frames.size(); ++i) {
        const QRectF& frame = frames.at(i);
        const QPointF centre(frame.center().x(), top - frame.center().y());
        int hits = 0;
        for (const QRectF& other : frames)
            hits += CursorGlow::position(centre, other, top) ? 1 : 0;
        const std::optional<QPointF> own = CursorGlow::position(centre, frame, top);
        bool matched = hits == 1 && own;
        if (own) {
            const QPointF back(own->x() - CursorGlow::glowOffset.x() + frame.x(),
                               top - (own->y() - CursorGlow::glowOffset.y() + frame.y()));
            matched = matched && back == centre;
        }
        lines.push_back(PointerChecks::screen(int(i) + 1, frame, matched));
    }
    return lines;
}

QCoro::Task<bool> glow(Modes::Desktop desktop, Print print) {
    bool result = true;
    QList<QRectF> geometries;
    if (desktop.windows)
        for (const ScreenRecord& screen : desktop.windows->screens())
            geometries << screen.geometry;
    for (const Verdict& verdict : screenMapping(geometries)) {
        print(verdict.line);
        result = result && verdict.pass;
    }

    // Placed as usual, but not seen.
    CursorGlow glow(partsOf(desktop));
    glow.update(true);
    glow.silenceEffects();

    bool placed = false;
    for (int attempt = 0; attempt < 5 && !placed; ++attempt) {
        co_await wait(0.12);
        const QPointF location = mouse(desktop);
        const CursorGlow::Overlay* showing = nullptr;
        QPointF centre;
        int shown = 0;
        for (const CursorGlow::Overlay& overlay : glow.overlays()) {
            const std::optional<OverlaySprites::State> state = stateOf(desktop, overlay.glow);
            if (!isShown(state)) continue;
            ++shown;
            showing = &overlay;
            centre = state->geometry.center();
        }
        if (shown != 1) continue;
        const std::optional<QPointF> wanted =
            CursorGlow::position(location, showing->frame, glow.top());
        const QPointF at = relative(centre, showing->frame, glow.top());
        if (wanted && std::abs(at.x() - wanted->x()) <= 1 && std::abs(at.y() - wanted->y()) <= 1) {
            print(PointerChecks::glowFollowed(location).line);
            placed = true;
        }
    }
    if (!placed) print(PointerChecks::glowMissed().line);

    glow.update(false);
    co_return placed&& result;
}

} // namespace ixo::PointerTests

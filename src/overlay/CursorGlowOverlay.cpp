// The cursor glow's windows: the sprites on every screen, the follow step that moves them with
// the pointer on a thread of its own, the fades, the click ring and press, and the hand-over of
// the pointer between the agent and the user. The images are drawn in CursorGlow.cpp.
#include "overlay/CursorGlow.h"

#include "agent/ComputerController.h"
#include "base/Log.h"
#include "base/QueueTimer.h"
#include "base/SerialQueue.h"
#include "base/WorkItem.h"
#include "overlay/Animation.h"
#include "overlay/DisplayLink.h"
#include "overlay/OrbPalette.h"
#include "overlay/SystemCursor.h"
#include "overlay/UsableRect.h"
#include "platform/InputWatch.h"
#include "platform/LoginSession.h"
#include "platform/WindowSystem.h"
#include "settings/Settings.h"

#include <QPainter>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace ixo {

namespace {

// The fades, the ring and the second half of the press.
constexpr TimingCurve glowCurve{0.22, 1.0, 0.36, 1.0};

// The ring's sprite: the circle at its largest (1.2 × 32 points) with its stroke fits inside.
constexpr double ringSide = 44;
constexpr double ringStroke = 2;
constexpr double ringAlpha = 0.9;
constexpr double ringFrom = 0.3;
constexpr double ringTo = 1.2;
// Pixels per point of the ring's picture, as the glow's.
constexpr int ringScale = 2;

// The press: scale 1, then pressDepth at pressTurn of its time, then 1 again.
constexpr double pressDepth = 0.8;
constexpr double pressTurn = 0.35;

bool finite(QPointF p) {
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

// Where the sprites go for the pointer at `at` (event locations): the glow centred glowOffset
// from the tip (4 right, 7 below), the pointer with its tip on the pointer.
QPointF glowCorner(QPointF at) {
    const double half = CursorGlow::glowSize / 2;
    return at + QPointF(CursorGlow::glowOffset.x() - half, -CursorGlow::glowOffset.y() - half);
}

QPointF pointerCorner(QPointF at) {
    return at - CursorGlow::pointerTip;
}

// The ring at `scale`: a circle ringSize across and ringStroke wide, both times `scale`, in the
// first acting colour, centred in a clear square of ringSide points.
QImage ringImage(double scale) {
    const int side = int(ringSide) * ringScale;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    image.fill(Qt::transparent);
    const Rgba colour = OrbPalette::forPhase(Phase::acting()).colors[0];
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(ringScale, ringScale);
    painter.setPen(QPen(qColor(colour, ringAlpha), ringStroke * scale));
    painter.setBrush(Qt::NoBrush);
    const double radius = CursorGlow::ringSize / 2 * scale;
    painter.drawEllipse(QPointF(ringSide / 2, ringSide / 2), radius, radius);
    painter.end();
    return image;
}

// The own pointer shrunk to `scale` about its tip.
QImage pressedPointer(double scale) {
    const QImage& pointer = CursorGlow::pointerImage();
    if (pointer.isNull() || scale == 1) return pointer;
    QImage image(pointer.size(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    image.fill(Qt::transparent);
    const QPointF tip = CursorGlow::pointerTip * CursorGlow::pointerScale;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(tip);
    painter.scale(scale, scale);
    painter.translate(-tip);
    painter.drawImage(QPointF(0, 0), pointer);
    painter.end();
    return image;
}

// One value eased from `from` to `to` along a curve, from `start` for `duration` seconds.
struct Ease {
    double from = 0;
    double to = 0;
    double start = 0;
    double duration = 0;
    TimingCurve curve = glowCurve;

    double at(double t) const {
        const double progress = duration > 0 ? (t - start) / duration : 1;
        if (!std::isfinite(progress) || progress >= 1) return to;
        return from + (to - from) * curve.value(std::max(progress, 0.0));
    }
    bool over(double t) const { return !(t - start < duration); }
};

// What the follow step reads: made on the main thread before the first step and never changed
// after, except `last` and the other remembered values, which only the step itself touches.
struct FollowTarget {
    QRectF frame;
    OverlaySprites::Id glow = 0;
    OverlaySprites::Id pointer = 0;
};

struct Follower {
    Follower(std::vector<FollowTarget> targets, double top, OverlaySprites::Mover* mover,
             std::shared_ptr<std::atomic<bool>> wanted,
             std::shared_ptr<std::atomic<unsigned>> restack)
        : targets(std::move(targets)), top(top), mover(mover), wanted(std::move(wanted)),
          restack(std::move(restack)) {}

    const std::vector<FollowTarget> targets;
    const double top;
    OverlaySprites::Mover* const mover;
    const std::shared_ptr<std::atomic<bool>> wanted;
    const std::shared_ptr<std::atomic<unsigned>> restack;

    // The step's own.
    std::optional<QPointF> last;
    bool lastWanted = false;
    unsigned lastRestack = 0;

    // On the follow queue. Allocates nothing and touches no QObject.
    void step() {
        if (!mover) return;
        const std::optional<QPointF> at = mover->pointer();
        if (!at || !finite(*at)) return;
        const bool want = wanted->load();
        const unsigned order = restack->load();
        if (last && *last == *at && lastWanted == want) {
            // Still; a new ring came up over the own pointer: put the pointer back on top.
            if (order != lastRestack) {
                lastRestack = order;
                for (const FollowTarget& target : targets)
                    if (target.pointer && want && CursorGlow::local(*at, target.frame, top))
                        mover->place(target.pointer, pointerCorner(*at), true);
                mover->flush();
            }
            return;
        }
        last = at;
        lastWanted = want;
        lastRestack = order;
        for (const FollowTarget& target : targets) {
            const bool shown = CursorGlow::local(*at, target.frame, top).has_value();
            if (target.glow) mover->place(target.glow, glowCorner(*at), shown);
            if (target.pointer) mover->place(target.pointer, pointerCorner(*at), shown && want);
        }
        mover->flush();
    }
};

} // namespace

class CursorGlow::Private {
public:
    Private(CursorGlow& glow, Parts given) : q(glow), parts(std::move(given)) {}

    CursorGlow& q;
    const Parts parts;
    bool active = false;
    bool userHas = false;
    bool silenced = false;
    bool watching = false;
    bool loggedInput = false;
    bool loggedMover = false;
    // Set on the main thread and by the cursor's watchdog; read by the follow step.
    const std::shared_ptr<std::atomic<bool>> wanted = std::make_shared<std::atomic<bool>>(false);
    const std::shared_ptr<std::atomic<unsigned>> restack =
        std::make_shared<std::atomic<unsigned>>(0);
    WorkItem hideWork;

    // The follow step: its queue and mover are made once and kept; the follower and its timer
    // live from a switch-on to the hide after the next switch-off.
    std::unique_ptr<SerialQueue> queue;
    std::unique_ptr<OverlaySprites::Mover> mover;
    std::shared_ptr<Follower> follower;
    std::unique_ptr<QueueTimer> tracker;
    Clock::TimerId firstStep = 0;

    // The glow's and the rings' opacity.
    Ease fade;
    double paintedGlow = 0;
    struct Ring {
        OverlaySprites::Id sprite = 0;
        double start = 0;
    };
    std::vector<Ring> rings;
    std::optional<double> pressStart;
    DisplayLink link;

    double effects(double t) const { return silenced ? 0 : std::clamp(fade.at(t), 0.0, 1.0); }

    void update(bool on);
    void rebuild(const std::vector<QRectF>& frames, double top);
    void follow();
    std::optional<QPointF> stopFollowing();
    void hideSprites();
    void startFade(double to);
    void frame(double t);
    void paintGlows(double t);
    void pressFrame(double t);

    void watchInput();
    void stopWatchingInput();
    void saw(const InputEvent& event);
    void takeOver();
    void giveBack();
    void setPointer(bool visible) { wanted->store(visible); }
    void clicked(QPointF point);
};

CursorGlow::CursorGlow(Parts parts, QObject* parent)
    : QObject(parent), d(std::make_unique<Private>(*this, std::move(parts))) {
    connect(&d->link, &DisplayLink::tick, this, [this](double t) { d->frame(t); });
    if (d->parts.session) {
        connect(d->parts.session, &LoginSession::locked, this, [this] { d->giveBack(); });
        connect(d->parts.session, &LoginSession::deactivated, this, [this] { d->giveBack(); });
    }
    // The watchdog's queue may run this at any time: it only tells the follow step to hide the
    // own pointer.
    if (d->parts.cursor)
        d->parts.cursor->setOnForcedShow([wanted = d->wanted] { wanted->store(false); });
}

CursorGlow::~CursorGlow() {
    d->hideWork.cancel();
    d->stopWatchingInput();
    d->stopFollowing();
    d->queue.reset();
    d->mover.reset();
    if (d->parts.cursor) {
        d->parts.cursor->setOnForcedShow(nullptr);
        if (d->wanted->load()) d->parts.cursor->show();
    }
    if (d->parts.sprites) {
        for (const Private::Ring& ring : d->rings)
            d->parts.sprites->destroy(ring.sprite);
        for (const Overlay& overlay : made) {
            d->parts.sprites->destroy(overlay.glow);
            d->parts.sprites->destroy(overlay.pointer);
        }
    }
}

void CursorGlow::update(bool active) {
    d->update(active);
}

bool CursorGlow::isActive() const {
    return d->active;
}

bool CursorGlow::userHasPointer() const {
    return d->userHas;
}

bool CursorGlow::pointerWanted() const {
    return d->wanted->load();
}

void CursorGlow::clicked(QPointF point) {
    d->clicked(point);
}

void CursorGlow::listenTo(const ClickNotice& notice) {
    connect(&notice, &ClickNotice::ixoClicked, this, &CursorGlow::clicked);
}

void CursorGlow::silenceEffects() {
    d->silenced = true;
    d->paintGlows(Clock::monotonicSeconds());
}

std::optional<QPointF> CursorGlow::local(QPointF point, const QRectF& frame, double top) {
    // Half-open in event locations, as the screens' pixels are: a screen holds its top row and
    // left column, and the next screen holds the row or column past its bottom or right edge.
    const double x = point.x() - frame.left();
    const double y = (top - point.y()) - frame.top();
    if (!(x >= 0 && x < frame.width() && y > 0 && y <= frame.height())) return std::nullopt;
    return QPointF(x, y);
}

std::optional<QPointF> CursorGlow::position(QPointF point, const QRectF& frame, double top) {
    const std::optional<QPointF> p = local(point, frame, top);
    if (!p) return std::nullopt;
    return *p + glowOffset;
}

QRectF CursorGlow::frameOf(const QRectF& geometry, double top) {
    return QRectF(geometry.left(), top - geometry.bottom(), geometry.width(), geometry.height());
}

// ---- Switching ----

void CursorGlow::Private::update(bool on) {
    if (on == active) return;
    active = on;
    hideWork.cancel();
    if (!on) {
        stopWatchingInput();
        setPointer(false);
        if (parts.cursor) parts.cursor->show();
        startFade(0);
        hideWork = WorkItem::after(&q, seconds(hideDelay), [this] { hideSprites(); });
        return;
    }

    // The screens as they are now; a change since the last switch-on makes new sprites.
    QList<ScreenRecord> screens;
    if (parts.windows) screens = parts.windows->screens();
    screens.removeIf([](const ScreenRecord& screen) { return !usableRect(screen.geometry); });
    const double top = screens.isEmpty() ? 0 : screens.first().geometry.bottom();
    std::vector<QRectF> frames;
    for (const ScreenRecord& screen : std::as_const(screens))
        frames.push_back(frameOf(screen.geometry, top));
    bool same = frames.size() == q.made.size() && top == q.topEdge;
    for (std::size_t i = 0; same && i < frames.size(); ++i)
        same = frames[i] == q.made[i].frame;
    if (!same) rebuild(frames, top);

    follow();
    startFade(1);
    userHas = false;
    watchInput();
    takeOver();
}

void CursorGlow::Private::rebuild(const std::vector<QRectF>& frames, double top) {
    stopFollowing();
    OverlaySprites* sprites = parts.sprites.get();
    if (sprites)
        for (const Overlay& overlay : q.made) {
            sprites->destroy(overlay.glow);
            sprites->destroy(overlay.pointer);
        }
    q.made.clear();
    q.topEdge = top;
    const double opacity = effects(Clock::monotonicSeconds());
    for (const QRectF& frame : frames) {
        Overlay overlay;
        overlay.frame = frame;
        if (sprites) {
            overlay.glow = sprites->create(QSizeF(glowSize, glowSize));
            if (overlay.glow) sprites->paint(overlay.glow, CursorGlow::image(), opacity);
            overlay.pointer = sprites->create(pointerSize);
            if (overlay.pointer) sprites->paint(overlay.pointer, CursorGlow::pointerImage(), 1);
        }
        q.made.push_back(overlay);
    }
    paintedGlow = opacity;
}

void CursorGlow::Private::follow() {
    if (tracker || !parts.sprites) return;
    if (!queue) {
        queue = std::make_unique<SerialQueue>(QStringLiteral("app.ixo.cursor-glow"),
                                              SerialQueue::Teardown::DropQueued);
        mover = parts.sprites->mover();
    }
    if (!mover && !loggedMover) {
        loggedMover = true;
        Log::info(QStringLiteral("Ixo's pointer: the glow cannot follow the pointer on this "
                                 "desktop; it stays hidden"));
    }
    std::vector<FollowTarget> targets;
    targets.reserve(q.made.size());
    for (const Overlay& overlay : q.made)
        targets.push_back({overlay.frame, overlay.glow, overlay.pointer});
    follower =
        std::make_shared<Follower>(std::move(targets), q.topEdge, mover.get(), wanted, restack);
    tracker = std::make_unique<QueueTimer>(*queue, seconds(followPeriod),
                                           [step = follower] { step->step(); });
    tracker->start();
    // The first step at once, then one every period.
    firstStep = Clock::instance().scheduleOn(*queue, Clock::Duration::zero(),
                                             [step = follower] { step->step(); });
}

std::optional<QPointF> CursorGlow::Private::stopFollowing() {
    if (!tracker) return std::nullopt;
    tracker->stop();
    Clock::instance().cancelOn(std::exchange(firstStep, 0));
    // The step that may be running ends before the follower goes.
    queue->drain();
    tracker.reset();
    const std::optional<QPointF> last = follower->last;
    follower.reset();
    return last;
}

void CursorGlow::Private::hideSprites() {
    const QPointF at = stopFollowing().value_or(QPointF());
    if (!parts.sprites) return;
    for (const Overlay& overlay : q.made) {
        if (overlay.glow) parts.sprites->place(overlay.glow, glowCorner(at), false);
        if (overlay.pointer) parts.sprites->place(overlay.pointer, pointerCorner(at), false);
    }
}

// ---- Frames ----

void CursorGlow::Private::startFade(double to) {
    const double now = Clock::monotonicSeconds();
    fade = Ease{effects(now), to, now, to > 0 ? fadeIn : fadeOut};
    link.start();
}

void CursorGlow::Private::paintGlows(double t) {
    const double opacity = effects(t);
    if (opacity == paintedGlow || !parts.sprites) return;
    paintedGlow = opacity;
    for (const Overlay& overlay : q.made)
        if (overlay.glow) parts.sprites->paint(overlay.glow, CursorGlow::image(), opacity);
}

void CursorGlow::Private::pressFrame(double t) {
    if (!pressStart || !parts.sprites) return;
    const double progress = (t - *pressStart) / pressDuration;
    double scale = 1;
    if (progress < pressTurn)
        scale = Ease{1, pressDepth, 0, pressTurn, TimingCurve::easeOut()}.at(progress);
    else if (progress < 1)
        scale = Ease{pressDepth, 1, pressTurn, 1 - pressTurn, glowCurve}.at(progress);
    if (!(progress < 1)) pressStart.reset();
    const QImage image = pressedPointer(scale);
    for (const Overlay& overlay : q.made)
        if (overlay.pointer) parts.sprites->paint(overlay.pointer, image, 1);
}

void CursorGlow::Private::frame(double t) {
    paintGlows(t);
    OverlaySprites* sprites = parts.sprites.get();
    const double opacity = effects(t);
    std::erase_if(rings, [&](const Ring& ring) {
        const double progress = (t - ring.start) / ringDuration;
        if (!(progress < 1)) {
            if (sprites) sprites->destroy(ring.sprite);
            return true;
        }
        const double eased = glowCurve.value(std::max(progress, 0.0));
        if (sprites)
            sprites->paint(ring.sprite, ringImage(ringFrom + (ringTo - ringFrom) * eased),
                           (1 - eased) * opacity);
        return false;
    });
    pressFrame(t);
    if (fade.over(t) && rings.empty() && !pressStart) link.stop();
}

void CursorGlow::Private::clicked(QPointF point) {
    if (!active || !finite(point)) return;
    const auto on = std::find_if(q.made.begin(), q.made.end(), [&](const Overlay& overlay) {
        return CursorGlow::position(point, overlay.frame, q.topEdge).has_value();
    });
    if (on == q.made.end()) return;
    const double now = Clock::monotonicSeconds();

    // The ring: born small and clear of the screen, drawn from the next frame on.
    if (OverlaySprites* sprites = parts.sprites.get()) {
        const OverlaySprites::Id ring = sprites->create(QSizeF(ringSide, ringSide));
        if (ring) {
            sprites->paint(ring, ringImage(ringFrom), 0);
            sprites->place(ring, point - QPointF(ringSide / 2, ringSide / 2), true);
            rings.push_back({ring, now});
            restack->fetch_add(1);
        }
    }
    // The press, only for the own pointer on screen.
    if (wanted->load()) pressStart = now;
    link.start();
}

// ---- The hand-over ----

void CursorGlow::Private::watchInput() {
    if (watching || !parts.input) return;
    watching = parts.input->start([this](const InputEvent& event) {
        switch (event.kind) {
        case InputEvent::Kind::mouseMoved:
        case InputEvent::Kind::mouseDown:
        case InputEvent::Kind::mouseDragged:
            saw(event);
            break;
        case InputEvent::Kind::scroll:
        case InputEvent::Kind::keyDown:
            break;
        }
    });
    if (!watching && !loggedInput) {
        loggedInput = true;
        Log::info(QStringLiteral("Ixo's pointer: cannot watch the mouse (") +
                  parts.input->unavailableReason() +
                  QStringLiteral("); the real cursor comes back when the agent is done"));
    }
}

void CursorGlow::Private::stopWatchingInput() {
    if (!watching) return;
    watching = false;
    parts.input->stop();
}

void CursorGlow::Private::saw(const InputEvent& event) {
    if (event.ours) {
        userHas = false;
        if (!parts.cursor || !parts.cursor->hidden()) takeOver();
    } else if (!userHas) {
        giveBack();
    }
}

void CursorGlow::Private::takeOver() {
    if (!active || userHas) return;
    if (parts.settings && !parts.settings->ixoPointer()) return;
    // The real cursor goes only where the own pointer can take its place.
    const bool standIn = mover && std::any_of(q.made.begin(), q.made.end(),
                                              [](const Overlay& o) { return o.pointer != 0; });
    if (!standIn) return;
    if (!parts.cursor || !parts.cursor->hide()) return;
    setPointer(true);
}

void CursorGlow::Private::giveBack() {
    userHas = true;
    setPointer(false);
    if (parts.cursor) parts.cursor->show();
}

} // namespace ixo

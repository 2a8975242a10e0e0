#include "overlay/DividerWindows.h"

#include "base/Clock.h"

#include <algorithm>
#include <cmath>

namespace ixo {

namespace {

// Repaints that would change the opacity by less than this are skipped: the eye cannot tell,
// and the breathing is slow near its turns.
constexpr double unseen = 0.5 / 255;

bool usableDivider(const QRectF& rect) {
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.height()) &&
           rect.height() > 0 && rect.height() <= DividerWindows::maxHeight;
}

} // namespace

double DividerWindows::Divider::alphaAt(double t) const {
    const double progress = (t - start) / fade;
    if (!(progress < 1)) return to;
    return from + (to - from) * std::max(progress, 0.0);
}

DividerWindows::DividerWindows(std::shared_ptr<OverlaySprites> sprites, QObject* parent)
    : QObject(parent), sprites(std::move(sprites)), link(this) {
    connect(&link, &DisplayLink::tick, this, [this](double t) { frame(t); });
}

DividerWindows::~DividerWindows() {
    link.stop();
    if (sprites)
        for (const Divider& divider : dividers)
            sprites->destroy(divider.sprite);
}

double DividerWindows::pictureRatio(double height) {
    // Two pixels per point, as the other sprites; one for the tallest dividers, which the
    // layer painter would refuse at two.
    return height * 2 <= maxHeight ? 2 : 1;
}

void DividerWindows::show(const QList<QRectF>& rects) {
    const double now = Clock::monotonicSeconds();
    leave(now);
    if (!sprites) return;
    bool placed = false;
    for (const QRectF& rect : rects) {
        if (!usableDivider(rect)) continue;
        const QSizeF size(DividerView::viewWidth, rect.height());
        const OverlaySprites::Id sprite = sprites->create(size);
        if (!sprite) continue;
        Divider divider;
        divider.sprite = sprite;
        divider.view = std::make_unique<DividerView>(size, now);
        divider.ratio = pictureRatio(size.height());
        divider.from = 0;
        divider.to = 1;
        divider.start = now;
        // Painted clear before it is shown, so it never shows anything else.
        paint(divider, now);
        sprites->place(sprite, rect.topLeft(), true);
        dividers.push_back(std::move(divider));
        placed = true;
    }
    if (!dividers.empty()) link.start();
    if (placed && afterShow) afterShow();
}

void DividerWindows::hide() {
    leave(Clock::monotonicSeconds());
}

void DividerWindows::leave(double now) {
    for (Divider& divider : dividers) {
        if (divider.leaving) continue;
        divider.from = divider.alphaAt(now);
        divider.to = 0;
        divider.start = now;
        divider.leaving = true;
    }
}

void DividerWindows::paint(Divider& divider, double t) {
    const double alpha = divider.alphaAt(t);
    const double breath = divider.view->breathingAt(t);
    if (std::abs(alpha - divider.paintedAlpha) < unseen &&
        std::abs(breath - divider.paintedBreath) < unseen)
        return;
    divider.paintedAlpha = alpha;
    divider.paintedBreath = breath;
    sprites->paint(divider.sprite, divider.view->render(t, divider.ratio), alpha);
}

void DividerWindows::frame(double t) {
    std::erase_if(dividers, [&](Divider& divider) {
        if (divider.leaving && !(t - divider.start < fade)) {
            sprites->destroy(divider.sprite);
            return true;
        }
        paint(divider, t);
        return false;
    });
    if (dividers.empty()) link.stop();
}

std::vector<OverlaySprites::Id> DividerWindows::shown() const {
    std::vector<OverlaySprites::Id> ids;
    for (const Divider& divider : dividers)
        if (!divider.leaving) ids.push_back(divider.sprite);
    return ids;
}

std::vector<OverlaySprites::Id> DividerWindows::onScreen() const {
    std::vector<OverlaySprites::Id> ids;
    for (const Divider& divider : dividers)
        ids.push_back(divider.sprite);
    return ids;
}

} // namespace ixo

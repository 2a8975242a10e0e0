#include "overlay/EdgeGlowView.h"

#include "assistant/Phase.h"
#include "base/Clock.h"
#include "base/Worker.h"
#include "overlay/Blur.h"
#include "overlay/OrbPalette.h"

#include <QConicalGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace ixo {

namespace {

constexpr double twoPi = 2 * std::numbers::pi;
// Entries of the per-frame colour table: one per 16 steps of the pixels' 1/65536 turns.
constexpr int tableBits = 12;
constexpr int tableSize = 1 << tableBits;

// The size cut to whole pixels, or none when a side is not finite, below one pixel or above
// the largest ring drawn.
std::optional<QSize> wholeSize(QSizeF size) {
    const double width = size.width(), height = size.height();
    if (!std::isfinite(width) || !std::isfinite(height)) return std::nullopt;
    if (width < 1 || height < 1) return std::nullopt;
    if (width >= EdgeGlowView::maxSide + 1 || height >= EdgeGlowView::maxSide + 1)
        return std::nullopt;
    return QSize(int(width), int(height));
}

QImage clearImage(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (!image.isNull()) image.fill(Qt::transparent);
    return image;
}

// Each channel of a premultiplied pixel times alpha/255, rounded, two channels at a time.
inline std::uint32_t scaled(std::uint32_t pixel, std::uint32_t alpha) {
    std::uint32_t redBlue = (pixel & 0xff00ff) * alpha;
    redBlue = (redBlue + ((redBlue >> 8) & 0xff00ff) + 0x800080) >> 8;
    std::uint32_t alphaGreen = ((pixel >> 8) & 0xff00ff) * alpha;
    alphaGreen = alphaGreen + ((alphaGreen >> 8) & 0xff00ff) + 0x800080;
    return (alphaGreen & 0xff00ff00) | (redBlue & 0xff00ff);
}

// The soft shadow of `stroke`, whose pixels all lie within `reach` pixels of the image's
// edges: its coverage blurred (a blur b spreads like a Gaussian of sigma b/2) and tinted
// `colour`. Only the four bands along the edges can be touched, so each is blurred on its own:
// a band as deep as the reach plus two kernel radii gives exact values in its outer part (the
// reach plus one radius), and nothing further in is ever lit.
QImage edgeShadow(const QImage& stroke, int reach, double blur, const Rgba& colour) {
    const double sigma = blur / 2;
    const int radius = int(std::ceil(3 * sigma));
    const int exact = reach + radius;
    const int depth = reach + 2 * radius;
    const int width = stroke.width(), height = stroke.height();
    if (2 * depth >= width || 2 * depth >= height) return gaussianShadow(stroke, sigma, colour);

    QImage shadow = clearImage(stroke.size());
    if (shadow.isNull()) return {};
    struct Band {
        QRect strip;
        QRect kept;
    };
    const Band bands[] = {
        {{0, 0, width, depth}, {0, 0, width, exact}},
        {{0, height - depth, width, depth}, {0, height - exact, width, exact}},
        {{0, 0, depth, height}, {0, 0, exact, height}},
        {{width - depth, 0, depth, height}, {width - exact, 0, exact, height}},
    };
    QPainter painter(&shadow);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const Band& band : bands) {
        const QImage blurred = gaussianShadow(stroke.copy(band.strip), sigma, colour);
        if (blurred.isNull()) return {};
        painter.drawImage(band.kept.topLeft(), blurred,
                          band.kept.translated(-band.strip.topLeft()));
    }
    return shadow;
}

// Strokes `path` onto `target` over a soft shadow of the stroke itself.
bool strokeWithGlow(QImage& target, const QPainterPath& path, double width, double strokeAlpha,
                    double blur, double shadowAlpha) {
    QImage stroke = clearImage(target.size());
    if (stroke.isNull()) return false;
    {
        QPainter painter(&stroke);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(qColor(Rgba{1, 1, 1, strokeAlpha}), width));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
    // Every point of the path is within the inset plus the corner radius of an edge; the
    // stroke reaches half its width beyond, and its smoothing a pixel more.
    const int reach =
        int(std::ceil(EdgeGlowView::inset + EdgeGlowView::cornerRadius + width / 2)) + 2;
    const QImage shadow = edgeShadow(stroke, reach, blur, Rgba{1, 1, 1, shadowAlpha});
    if (shadow.isNull()) return false;
    QPainter painter(&target);
    painter.drawImage(0, 0, shadow);
    painter.drawImage(0, 0, stroke);
    return true;
}

// Erases the ring toward the top: a fade from nothing erased at 65 % of the height (measured
// from the bottom) to everything erased at 90 points below the top, continued past that. For
// a height under about 257 points the second line lies below the first, and the fade runs
// downward: the lower part is erased and the upper part kept.
void fadeTop(QImage& image) {
    const int height = image.height();
    const double start = 0.65 * height;
    const double end = height - EdgeGlowView::darkTop;
    for (int y = 0; y < height; ++y) {
        const double up = height - (y + 0.5);
        double erased;
        if (end == start)
            erased = up >= end ? 1 : 0;
        else
            erased = std::clamp((up - start) / (end - start), 0.0, 1.0);
        const auto keep = std::uint32_t(std::lround((1 - erased) * 255));
        if (keep == 255) continue;
        auto* row = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            row[x] = scaled(row[x], keep);
    }
}

// The colour of a closed gradient of evenly spaced `stops` at `turn` (0 to 1) of the way
// round.
Rgba gradientAt(const std::vector<Rgba>& stops, double turn) {
    if (stops.empty()) return clearColor;
    if (stops.size() == 1) return stops.front();
    const double position = std::clamp(turn, 0.0, 1.0) * double(stops.size() - 1);
    const auto index = std::min(std::size_t(position), stops.size() - 2);
    return mix(stops[index], stops[index + 1], position - double(index));
}

std::uint32_t premultiplied(const Rgba& c, double opacity) {
    const auto channel = [](double v) {
        return int(std::lround(std::clamp(std::isfinite(v) ? v : 0.0, 0.0, 1.0) * 255));
    };
    const double a = std::clamp(c.a * opacity, 0.0, 1.0);
    return qRgba(channel(c.r * a), channel(c.g * a), channel(c.b * a), channel(a));
}

// The bands along the edges that hold every lit pixel (at `offset`s of an image `stride`
// pixels wide, of `size`): as deep as the lit pixel furthest from its nearest edge, the top
// and bottom ones the whole width, the left and right ones between them, so that none
// overlaps another; each cut to the pixels it holds, and left out without any. A view too
// small for four bands has one, around everything lit.
template <typename Pixels> QList<QRect> bandsOf(const Pixels& lit, QSize size, int stride) {
    const int width = size.width(), height = size.height();
    int depth = 0;
    for (const auto& p : lit) {
        const int y = int(p.offset) / stride, x = int(p.offset) % stride;
        depth = std::max(depth, std::min({x, y, width - 1 - x, height - 1 - y}) + 1);
    }
    const bool whole = 2 * depth >= width || 2 * depth >= height;
    const QRect areas[] = {
        whole ? QRect(0, 0, width, height) : QRect(0, 0, width, depth),
        QRect(0, height - depth, width, depth),
        QRect(0, depth, depth, height - 2 * depth),
        QRect(width - depth, depth, depth, height - 2 * depth),
    };
    const int count = whole ? 1 : 4;
    QRect held[4];
    for (const auto& p : lit) {
        const QPoint point(int(p.offset) % stride, int(p.offset) / stride);
        for (int i = 0; i < count; ++i)
            if (areas[i].contains(point)) {
                held[i] |= QRect(point, QSize(1, 1));
                break;
            }
    }
    QList<QRect> bands;
    for (int i = 0; i < count; ++i)
        if (!held[i].isEmpty()) bands << held[i];
    return bands;
}

} // namespace

EdgeGlowView::EdgeGlowView(QObject* parent)
    : QObject(parent), layer(Layer::make()), link(this), born(Clock::monotonicSeconds()),
      blendFrom(colors(true)), blendTo(blendFrom), blendStart(born) {
    layer->model().opacity = 0;
    connect(&link, &DisplayLink::tick, this, [this](double t) { onTick(t); });
}

EdgeGlowView::~EdgeGlowView() = default;

std::vector<Rgba> EdgeGlowView::colors(bool acting) {
    const OrbPalette& palette = OrbPalette::forPhase(acting ? Phase::acting() : Phase::thinking());
    std::vector<Rgba> list;
    for (const Rgba& c : palette.colors)
        list.push_back({c.r, c.g, c.b, 1});
    list.push_back(list.front());
    return list;
}

QImage EdgeGlowView::ringImage(QSizeF size) {
    const std::optional<QSize> whole = wholeSize(size);
    if (!whole) return {};
    QImage image = clearImage(*whole);
    if (image.isNull()) return {};

    QPainterPath path;
    path.addRoundedRect(
        QRectF(QPointF(0, 0), QSizeF(*whole)).adjusted(inset, inset, -inset, -inset), cornerRadius,
        cornerRadius);
    if (!strokeWithGlow(image, path, haloWidth, 0.5, haloBlur, 0.9)) return {};
    if (!strokeWithGlow(image, path, lineWidth, 0.95, lineBlur, 1)) return {};
    fadeTop(image);
    return image;
}

QImage EdgeGlowView::still(QSize size, bool acting) {
    const QImage ring = ringImage(QSizeF(size));
    if (ring.isNull()) return {};
    QImage image = clearImage(ring.size());
    if (image.isNull()) return {};

    // The gradient's colours start pointing down from the centre and run counter-clockwise.
    QConicalGradient gradient(QPointF(ring.width() / 2.0, ring.height() / 2.0), 270);
    const std::vector<Rgba> stops = colors(acting);
    for (std::size_t i = 0; i < stops.size(); ++i)
        gradient.setColorAt(double(i) / double(stops.size() - 1), qColor(stops[i]));

    QPainter painter(&image);
    painter.fillRect(image.rect(), gradient);
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.drawImage(0, 0, ring);
    painter.end();
    return image;
}

void EdgeGlowView::update(bool active, bool acting) {
    const double now = Clock::monotonicSeconds();
    if (actingNow != acting) {
        actingNow = acting;
        blendFrom = colorsAt(now);
        blendTo = colors(acting);
        blendStart = now;
    }
    if (active != this->active) {
        this->active = active;
        fade(opacityAt(now), active ? 1 : 0, active ? fadeIn : fadeOut, now);
        if (active) makeRing();
        followLink(now);
        Q_EMIT activeChanged(active);
    }
}

void EdgeGlowView::fade(double from, double to, double duration, double now) {
    Animation animation = Animation::basic(QStringLiteral("opacity"), from, to, duration);
    animation.timing(TimingCurve::easeInEaseOut());
    layer->model().opacity = to;
    layer->add(std::move(animation), QStringLiteral("fade"), now);
}

double EdgeGlowView::opacityAt(double t) const {
    const AnimValue value = layer->presentationValue(QStringLiteral("opacity"), t);
    const double* opacity = std::get_if<double>(&value);
    return opacity && std::isfinite(*opacity) ? std::clamp(*opacity, 0.0, 1.0) : 0.0;
}

std::vector<Rgba> EdgeGlowView::colorsAt(double t) const {
    const double progress = (t - blendStart) / colorBlend;
    if (!std::isfinite(progress) || progress >= 1) return blendTo;
    std::vector<Rgba> shown(blendTo.size());
    for (std::size_t i = 0; i < shown.size(); ++i)
        shown[i] = mix(i < blendFrom.size() ? blendFrom[i] : blendTo[i], blendTo[i], progress);
    return shown;
}

double EdgeGlowView::rotationAt(double t) const {
    const double turns = (t - born) / spinPeriod;
    if (!std::isfinite(turns)) return 0;
    return twoPi * (turns - std::floor(turns));
}

void EdgeGlowView::setSize(QSizeF size) {
    const QSize whole = wholeSize(size).value_or(QSize());
    const double now = Clock::monotonicSeconds();
    if (whole != ringSize || whole.isEmpty()) {
        ringSize = whole;
        drawn.reset();
        frame = {};
    }
    // The ring is drawn once the glow shows, not when its window is made at start-up.
    if (active || wantsFrames(now)) makeRing();
    followLink(now);
    if (link.isRunning()) Q_EMIT changed();
}

bool EdgeGlowView::ringDrawn() const {
    return drawn != nullptr;
}

bool EdgeGlowView::ringUnderWay() const {
    return !drawing.isEmpty();
}

const QImage& EdgeGlowView::ring() const {
    static const QImage none;
    makeRing();
    return drawn ? drawn->mask : none;
}

QRegion EdgeGlowView::ringRegion() const {
    return drawn ? drawn->region : QRegion();
}

QList<QRect> EdgeGlowView::ringBands() const {
    return drawn ? drawn->bands : QList<QRect>();
}

void EdgeGlowView::makeRing() const {
    if (drawn || ringSize.isEmpty() || ringFailedFor == ringSize) return;
    asked = ringSize;
    // One ring at a time: one for an older size is let finish, and its arrival asks again.
    if (!drawing.isEmpty()) return;
    drawing = ringSize;
    if (!drawer) drawer = std::make_unique<Worker>(QStringLiteral("edge glow"));
    Worker* thread = drawer.get();
    auto* self = const_cast<EdgeGlowView*>(this);
    thread->post([thread, self, size = ringSize] {
        std::shared_ptr<Ring> ring = drawRing(size);
        thread->toMainThread([self, size, ring = std::move(ring)]() mutable {
            if (!ring) {
                auto failed = std::make_shared<Ring>();
                failed->size = size;
                ring = std::move(failed);
            }
            self->ringArrived(std::move(ring));
        });
    });
}

std::shared_ptr<EdgeGlowView::Ring> EdgeGlowView::drawRing(QSize size) {
    auto ring = std::make_shared<Ring>();
    ring->size = size;
    ring->mask = ringImage(QSizeF(size));
    ring->frame = clearImage(size);
    if (ring->mask.isNull() || ring->frame.isNull()) return nullptr;
    // The angle of every covered pixel's centre, seen from the middle of the view, y up, from
    // the gradient's start (straight down) counter-clockwise; and the spans at least half
    // opaque, row by row, which is the order a region is built in.
    const double middleX = size.width() / 2.0, middleY = size.height() / 2.0;
    const int stride = int(ring->mask.bytesPerLine() / 4);
    QList<QRect> spans;
    for (int y = 0; y < size.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(ring->mask.constScanLine(y));
        const double up = middleY - (y + 0.5);
        int start = -1;
        for (int x = 0; x <= size.width(); ++x) {
            const int alpha = x < size.width() ? qAlpha(row[x]) : 0;
            const bool half = alpha >= 128;
            if (half && start < 0) start = x;
            if (!half && start >= 0) {
                spans << QRect(start, y, x - start, 1);
                start = -1;
            }
            if (alpha == 0) continue;
            double turn = (std::atan2(up, x + 0.5 - middleX) + std::numbers::pi / 2) / twoPi;
            turn -= std::floor(turn);
            const auto angle = std::uint16_t(std::lround(turn * 65536) & 0xffff);
            ring->pixels.push_back({std::uint32_t(y * stride + x), angle, std::uint8_t(alpha)});
        }
    }
    ring->region.setRects(spans.constData(), int(spans.size()));
    ring->bands = bandsOf(ring->pixels, size, stride);
    return ring;
}

void EdgeGlowView::ringArrived(std::shared_ptr<Ring> ring) {
    drawing = {};
    if (ring->size != ringSize) {
        // Drawn for a size the view no longer has: the present one is drawn if it was asked for.
        if (asked == ringSize) makeRing();
        return;
    }
    if (ring->mask.isNull()) {
        ringFailedFor = ringSize;
        return;
    }
    ringFailedFor = {};
    frame = std::move(ring->frame);
    ring->frame = {};
    drawn = std::move(ring);
    const double now = Clock::monotonicSeconds();
    // Nothing showed while the ring was drawn: the glow fades in from nothing now.
    if (active) fade(0, 1, fadeIn, now);
    followLink(now);
    Q_EMIT ringReady();
    if (link.isRunning()) Q_EMIT changed();
}

void EdgeGlowView::moveToWindow(bool inWindow) {
    this->inWindow = inWindow;
    followLink(Clock::monotonicSeconds());
}

void EdgeGlowView::setScale(qreal) {}

QImage EdgeGlowView::render(double t, qreal) const {
    if (ringSize.isEmpty() || ringFailedFor == ringSize) return {};
    // A glow that is not showing needs no ring yet; one that shows is clear until its ring has
    // been drawn.
    if (!drawn) {
        if (active || opacityAt(t) > 0) makeRing();
        if (frame.size() != ringSize) frame = clearImage(ringSize);
        frame.setDevicePixelRatio(1);
        return frame;
    }
    if (frame.size() != drawn->size) {
        frame = clearImage(drawn->size);
        if (frame.isNull()) return {};
    }

    // The colours round the circle at this frame's opacity, one entry per step of the table.
    const std::vector<Rgba> stops = colorsAt(t);
    const double opacity = opacityAt(t);
    std::array<std::uint32_t, tableSize> table;
    for (int i = 0; i < tableSize; ++i)
        table[std::size_t(i)] = premultiplied(gradientAt(stops, (i + 0.5) / tableSize), opacity);

    // Turning the gradient counter-clockwise brings the colours from further clockwise.
    const auto turned = std::uint16_t(std::lround(rotationAt(t) / twoPi * 65536) & 0xffff);
    auto* out = reinterpret_cast<std::uint32_t*>(frame.bits());
    for (const RingPixel& p : drawn->pixels) {
        const auto index = std::uint16_t(p.angle - turned) >> (16 - tableBits);
        out[p.offset] = scaled(table[index], p.alpha);
    }
    frame.setDevicePixelRatio(1);
    return frame;
}

void EdgeGlowView::onTick(double t) {
    layer->prune(t);
    Q_EMIT changed();
    followLink(t);
}

bool EdgeGlowView::wantsFrames(double now) const {
    if (!inWindow || ringSize.isEmpty()) return false;
    if (active) return true;
    const Animation* fade = layer->animation(QStringLiteral("fade"));
    return fade && !fade->finishedAt(now);
}

void EdgeGlowView::followLink(double now) {
    if (wantsFrames(now))
        link.start();
    else
        link.stop();
}

} // namespace ixo

#include "agent/ScreenCapture.h"

#include "agent/ComputerError.h"
#include "base/Async.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "base/MainThread.h"
#include "base/Worker.h"

#include <QBuffer>
#include <QImageWriter>

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <utility>

namespace ixo {

namespace {

// What to grab and at which size, worked out on the main thread before the grab.
struct Plan {
    ScreenGrabber::Screen screen;
    QRectF rect;
    QSize size;
};

bool finite(const QRectF& r) {
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) &&
           std::isfinite(r.height());
}

Plan planFor(ScreenGrabber& grabber, const std::optional<QRectF>& region, double maxWidth) {
    if (!std::isfinite(maxWidth) || maxWidth < 1)
        throw ComputerError::badArguments(QStringLiteral("maxWidth"));
    const std::optional<ScreenGrabber::Screen> screen = grabber.primaryScreen();
    if (!screen || screen->geometry.isEmpty()) throw ComputerError::noDisplay();
    // A region reaching past the screen is cut to it; one beside the screen leaves nothing.
    const QRectF rect =
        region ? region->normalized().intersected(screen->geometry) : screen->geometry;
    if (rect.isEmpty() || !finite(rect)) throw ComputerError::noDisplay();
    double w = rect.width(), h = rect.height();
    if (w > maxWidth) {
        h = std::round(h * maxWidth / w);
        w = maxWidth;
    }
    // One image pixel per logical pixel at most, also on a scaled screen.
    return {*screen, rect, QSize(std::max(1, int(w)), std::max(1, int(h)))};
}

enum class Output { image, jpeg, grey };

struct Shot {
    QImage image;
    // The JPEG or the grey bytes.
    QByteArray bytes;
};

// On the capture thread: grabs `rect` (logical) at native resolution and scales it to `size`.
Shot takeShot(ScreenGrabber& grabber, const Plan& plan, Output output, double quality) {
    const QRect native = plan.screen.toNative(plan.rect).toAlignedRect();
    QImage image = grabber.grab(native);
    if (image.isNull()) throw ComputerError::noDisplay();
    if (image.size() != plan.size)
        image = image.scaled(plan.size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    Shot shot;
    switch (output) {
    case Output::image:
        break;
    case Output::jpeg:
        shot.bytes = ScreenCapture::jpegData(image, quality);
        break;
    case Output::grey: {
        const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
        const int width = grey.width();
        shot.bytes.reserve(qsizetype(width) * grey.height());
        // Rows without the image's line padding.
        for (int row = 0; row < grey.height(); ++row)
            shot.bytes.append(reinterpret_cast<const char*>(grey.constScanLine(row)), width);
        break;
    }
    }
    shot.image = std::move(image);
    return shot;
}

QCoro::Task<Shot> shoot(Worker& worker, std::shared_ptr<ScreenGrabber> grabber, Plan plan,
                        Output output, double quality) {
    std::function<Shot()> job = [grabber, plan, output, quality] {
        return takeShot(*grabber, plan, output, quality);
    };
    Shot shot = co_await worker.run<Shot>(std::move(job));
    co_return shot;
}

ScreenFrame frameOf(const Shot& shot, const QRectF& bounds, double started) {
    ScreenFrame frame;
    frame.jpegBase64 = QString::fromLatin1(shot.bytes.toBase64());
    frame.displayBounds = bounds;
    frame.scale = bounds.width() / shot.image.width();
    frame.captureSeconds = Clock::monotonicSeconds() - started;
    frame.jpegBytes = shot.bytes.size();
    frame.pixelSize = QSizeF(shot.image.size());
    return frame;
}

// One attempt of a screenshot.
QCoro::Task<ScreenFrame> captureOnce(Worker& worker, std::shared_ptr<ScreenGrabber> grabber,
                                     std::optional<QRectF> region, double started,
                                     double maxWidth) {
    const Plan plan = planFor(*grabber, region, maxWidth);
    Shot shot = co_await shoot(worker, grabber, plan, Output::jpeg, 0.8);
    if (shot.bytes.isEmpty()) throw ComputerError::encodeFailed();
    ScreenFrame frame = frameOf(shot, plan.rect, started);
    co_return frame;
}

// A pause of the settle loop; false when it ended because the task was cancelled.
QCoro::Task<bool> pause(double secondsToWait, CancellationToken cancel) {
    const double wait = std::isfinite(secondsToWait) ? std::max(0.0, secondsToWait) : 0.0;
    QCoro::Task<bool> sleep = sleepFor(seconds(wait), cancel);
    const bool slept = co_await std::move(sleep);
    co_return slept;
}

constexpr double glancePause = 0.06;
constexpr int calmToSettle = 3;
constexpr double calmFraction = 0.002;
constexpr int greyTolerance = 24;

// The screen of a capture made without a display: there is none to grab.
class NoScreen final : public ScreenGrabber {
public:
    std::optional<Screen> primaryScreen() override { return std::nullopt; }
    QImage grab(const QRect&) override { throw ComputerError::noDisplay(); }
    std::optional<QPointF> pointerPosition() override { return std::nullopt; }
};

} // namespace

ScreenCapture::ScreenCapture(std::optional<QRectF> region, std::shared_ptr<ScreenGrabber> grabber,
                             std::shared_ptr<Worker> worker)
    : area(std::move(region)), grabber(grabber ? std::move(grabber) : std::make_shared<NoScreen>()),
      worker(worker ? std::move(worker) : std::make_shared<Worker>(QStringLiteral("capture"))),
      lastLook(Clock::distantPast()) {}

ScreenCapture::~ScreenCapture() = default;

QCoro::Task<ScreenFrame> ScreenCapture::capture(double maxWidth) {
    const double started = Clock::monotonicSeconds();
    {
        std::lock_guard lock(lookLock);
        lastLook = Clock::now();
    }
    // Copied first: nothing of `this` is touched after the first wait. The worker is not
    // kept alive by a capture: it belongs to whoever made it.
    const std::shared_ptr<ScreenGrabber> source = grabber;
    const std::optional<QRectF> region = area;
    const std::weak_ptr<Worker> shooter = worker;

    std::optional<ScreenFrame> frame;
    // Only the second failure counts: a stale connection is the usual first one.
    std::optional<QString> firstFailure;
    try {
        QCoro::Task<ScreenFrame> first = captureOnce(*worker, source, region, started, maxWidth);
        frame = co_await std::move(first);
    } catch (const ComputerError& error) {
        firstFailure = error.text();
    } catch (const std::exception& error) {
        firstFailure = QString::fromUtf8(error.what());
    } catch (...) {
        firstFailure = QStringLiteral("unknown error");
    }
    if (frame) {
        ScreenFrame result = *frame;
        co_return result;
    }
    Log::info(QStringLiteral("Screenshot failed, reconnecting to the display and trying once "
                             "more: ") +
              firstFailure.value_or(QStringLiteral("no frame")));
    source->refresh();
    // The capture may be gone by now (a shared worker outlives it): ask the worker itself.
    Worker* again = nullptr;
    if (const std::shared_ptr<Worker> alive = shooter.lock()) again = alive.get();
    if (!again) throw ComputerError::noDisplay();
    QCoro::Task<ScreenFrame> second = captureOnce(*again, source, region, started, maxWidth);
    ScreenFrame result = co_await std::move(second);
    co_return result;
}

QCoro::Task<ScreenCapture::Image> ScreenCapture::captureImage(double maxWidth) {
    const std::shared_ptr<ScreenGrabber> source = grabber;
    const Plan plan = planFor(*source, area, maxWidth);
    Shot shot = co_await shoot(*worker, source, plan, Output::image, 0);
    Image result{shot.image, plan.rect, plan.rect.width() / shot.image.width()};
    co_return result;
}

QByteArray ScreenCapture::jpegData(const QImage& image, double quality) {
    if (image.isNull()) return {};
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(
        int(std::lround(std::clamp(std::isfinite(quality) ? quality : 0.0, 0.0, 1.0) * 100)));
    if (!writer.write(image)) return {};
    return data;
}

QCoro::Task<ScreenFrame> ScreenCapture::zoom(QRectF regionInShotPixels, double maxWidth,
                                             ScreenFrame latest) {
    const double started = Clock::monotonicSeconds();
    const std::shared_ptr<ScreenGrabber> source = grabber;
    const QString what = QStringLiteral("zoom");
    const std::optional<ScreenGrabber::Screen> screen = source->primaryScreen();
    if (!screen || screen->geometry.isEmpty()) throw ComputerError::noDisplay();

    const double scale = latest.scale;
    const QRectF shot = regionInShotPixels.normalized();
    if (!finite(shot) || !std::isfinite(scale) || scale <= 0 || !std::isfinite(maxWidth) ||
        maxWidth < 1 || latest.displayBounds.isEmpty())
        throw ComputerError::badArguments(what);
    const QRectF global(latest.displayBounds.x() + shot.x() * scale,
                        latest.displayBounds.y() + shot.y() * scale, shot.width() * scale,
                        shot.height() * scale);
    const QRectF rect = global.intersected(screen->geometry);
    if (rect.isEmpty() || rect.width() < 1 || rect.height() < 1)
        throw ComputerError::badArguments(what);

    // No larger than the latest screenshot, no wider than asked, no finer than the screen.
    const double widthLimit = std::min(latest.displayBounds.width() / scale, maxWidth);
    const double heightLimit = latest.displayBounds.height() / scale;
    const double density = std::max(screen->devicePixelRatio, 1.0);
    const double factor =
        std::min({widthLimit / rect.width(), heightLimit / rect.height(), density});
    const QSize size(std::max(1, int(std::round(rect.width() * factor))),
                     std::max(1, int(std::round(rect.height() * factor))));

    Plan plan{*screen, rect, size};
    Shot taken = co_await shoot(*worker, source, plan, Output::jpeg, 0.85);
    if (taken.bytes.isEmpty()) throw ComputerError::encodeFailed();
    ScreenFrame frame = frameOf(taken, rect, started);
    co_return frame;
}

QCoro::Task<QByteArray> ScreenCapture::glance() {
    const std::shared_ptr<ScreenGrabber> source = grabber;
    const Plan plan = planFor(*source, area, glanceWidth);
    Shot shot = co_await shoot(*worker, source, plan, Output::grey, 0);
    QByteArray grey = shot.bytes;
    co_return grey;
}

double ScreenCapture::changed(const QByteArray& a, const QByteArray& b) {
    if (a.isEmpty() || a.size() != b.size()) return 1.0;
    qsizetype count = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const int difference = std::abs(int(std::uint8_t(a[i])) - int(std::uint8_t(b[i])));
        if (difference > greyTolerance) ++count;
    }
    return double(count) / double(a.size());
}

QCoro::Task<void> ScreenCapture::settle(double least, double most, std::function<bool()> until,
                                        CancellationToken cancel) {
    const double start = Clock::monotonicSeconds();
    QCoro::Task<bool> first = pause(least, cancel);
    co_await std::move(first);
    std::optional<QByteArray> previous;
    int calm = 0;
    bool glanceFailed = false;
    for (;;) {
        if (cancel.isCancelled()) co_return;
        if (!(Clock::monotonicSeconds() - start < most)) co_return;
        if (until && until()) co_return;
        std::optional<QByteArray> seen;
        // A failed glance costs one pass; the limit or `until` still ends the wait. Logged
        // once per wait: the same failure tends to repeat on every pass.
        std::optional<QString> failure;
        try {
            QCoro::Task<QByteArray> look = glance();
            seen = co_await std::move(look);
        } catch (const ComputerError& error) {
            failure = error.text();
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        } catch (...) {
            failure = QStringLiteral("unknown error");
        }
        if (failure && !std::exchange(glanceFailed, true))
            Log::info(QStringLiteral("A look at the screen while waiting for it to settle "
                                     "failed: ") +
                      *failure);
        if (seen) {
            if (previous && changed(*previous, *seen) < calmFraction) {
                if (++calm >= calmToSettle) co_return;
            } else {
                calm = 0;
            }
            previous = std::move(seen);
        }
        QCoro::Task<bool> between = pause(glancePause, cancel);
        co_await std::move(between);
    }
}

QPoint ScreenCapture::cursorPosition(const ScreenFrame& latest) const {
    const QPointF pointer = grabber->pointerPosition().value_or(QPointF(0, 0));
    const double scale = latest.scale > 0 ? latest.scale : 1.0;
    const double x = std::round((pointer.x() - latest.displayBounds.x()) / scale);
    const double y = std::round((pointer.y() - latest.displayBounds.y()) / scale);
    return {int(x), int(y)};
}

QDateTime ScreenCapture::lookedAt() const {
    std::lock_guard lock(lookLock);
    return lastLook;
}

} // namespace ixo

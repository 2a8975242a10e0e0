#include "agent/ScreenCapture.h"

#include "agent/ComputerError.h"
#include "base/Async.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "base/MainThread.h"
#include "base/Worker.h"
#include "platform/JpegEncoder.h"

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
    // Output::image only.
    QImage image;
    // The JPEG in base64, or the grey bytes.
    QByteArray bytes;
    qint64 jpegBytes = 0;
    QSize size;
};

int qualityPercent(double quality) {
    return int(std::lround(std::clamp(std::isfinite(quality) ? quality : 0.0, 0.0, 1.0) * 100));
}

// On the capture thread: grabs `rect` (logical) at native resolution, scales it to `size`
// and makes what `output` asks for, reading the grabber's pixels where they lie.
Shot takeShot(ScreenGrabber& grabber, ScreenCapture::Kit& kit, const Plan& plan, Output output,
              double quality) {
    const QRect native = plan.screen.toNative(plan.rect).toAlignedRect();
    const int width = plan.size.width(), height = plan.size.height();
    Shot shot;
    shot.size = plan.size;
    grabber.grabInto(native, [&](const ScreenGrabber::Pixels& grabbed) {
        if (!grabbed.bits || grabbed.width <= 0 || grabbed.height <= 0)
            throw ComputerError::noDisplay();
        if (output == Output::grey) {
            shot.bytes = QByteArray(qsizetype(width) * height, '\0');
            kit.scaler.grey(grabbed, reinterpret_cast<std::uint8_t*>(shot.bytes.data()), width,
                            height);
            return;
        }
        ScreenGrabber::Pixels pixels = grabbed;
        if (grabbed.width != width || grabbed.height != height) {
            kit.scaled.resize(std::size_t(width) * std::size_t(height) * 4);
            kit.scaler.scale(grabbed, kit.scaled.data(), width, height);
            pixels = {kit.scaled.data(), width, height, std::ptrdiff_t(width) * 4};
        }
        if (output == Output::image) {
            shot.image = QImage(width, height, QImage::Format_RGB32);
            if (shot.image.isNull()) throw ComputerError::encodeFailed();
            for (int row = 0; row < height; ++row) {
                const auto* in = reinterpret_cast<const std::uint32_t*>(pixels.row(row));
                auto* out = reinterpret_cast<QRgb*>(shot.image.scanLine(row));
                for (int col = 0; col < width; ++col)
                    out[col] = 0xff000000u | in[col];
            }
            return;
        }
        if (!kit.encoder) kit.encoder = std::make_unique<JpegEncoder>();
        const QByteArrayView jpeg = kit.encoder->encode(
            pixels.bits, width, height, pixels.bytesPerLine, qualityPercent(quality));
        if (jpeg.isEmpty()) return;
        shot.jpegBytes = jpeg.size();
        shot.bytes = QByteArray::fromRawData(jpeg.data(), jpeg.size()).toBase64();
    });
    return shot;
}

QCoro::Task<Shot> shoot(Worker& worker, std::shared_ptr<ScreenGrabber> grabber,
                        std::shared_ptr<ScreenCapture::Kit> kit, Plan plan, Output output,
                        double quality, bool fresh = false) {
    std::function<Shot()> job = [grabber, kit, plan, output, quality, fresh] {
        // After a failure nothing kept from before is trusted.
        if (fresh) kit->reset();
        return takeShot(*grabber, *kit, plan, output, quality);
    };
    Shot shot = co_await worker.run<Shot>(std::move(job));
    co_return shot;
}

ScreenFrame frameOf(const Shot& shot, const QRectF& bounds, double started) {
    ScreenFrame frame;
    frame.jpegBase64 = shot.bytes;
    frame.displayBounds = bounds;
    frame.scale = bounds.width() / shot.size.width();
    frame.captureSeconds = Clock::monotonicSeconds() - started;
    frame.jpegBytes = shot.jpegBytes;
    frame.pixelSize = QSizeF(shot.size);
    return frame;
}

// One attempt of a screenshot.
QCoro::Task<ScreenFrame> captureOnce(Worker& worker, std::shared_ptr<ScreenGrabber> grabber,
                                     std::shared_ptr<ScreenCapture::Kit> kit,
                                     std::optional<QRectF> region, double started, double maxWidth,
                                     bool fresh) {
    const Plan plan = planFor(*grabber, region, maxWidth);
    Shot shot = co_await shoot(worker, grabber, std::move(kit), plan, Output::jpeg, 0.8, fresh);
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

// The worker while its owner keeps it; no display to capture once it is gone (the program
// is ending). Not held across a wait: only its owner decides when its thread is joined.
Worker& shooterOf(const std::weak_ptr<Worker>& worker) {
    Worker* alive = worker.lock().get();
    if (!alive) throw ComputerError::noDisplay();
    return *alive;
}

// The screen of a capture made without a display: there is none to grab.
class NoScreen final : public ScreenGrabber {
public:
    std::optional<Screen> primaryScreen() override { return std::nullopt; }
    QImage grab(const QRect&) override { throw ComputerError::noDisplay(); }
    void grabInto(const QRect&, const std::function<void(const Pixels&)>&) override {
        throw ComputerError::noDisplay();
    }
    std::optional<QPointF> pointerPosition() override { return std::nullopt; }
};

} // namespace

ScreenCapture::ScreenCapture(std::optional<QRectF> region, std::shared_ptr<ScreenGrabber> grabber,
                             std::shared_ptr<Worker> worker)
    : area(std::move(region)), grabber(grabber ? std::move(grabber) : std::make_shared<NoScreen>()),
      own(worker ? nullptr : std::make_shared<Worker>(QStringLiteral("capture"))),
      worker(worker ? std::weak_ptr<Worker>(worker) : std::weak_ptr<Worker>(own)),
      kit(std::make_shared<Kit>()), lastLook(Clock::distantPast()) {
    // Off the main thread: connecting can take a round trip or two.
    if (const std::shared_ptr<Worker> shooter = this->worker.lock())
        shooter->post([source = this->grabber] { source->prepare(); });
}

ScreenCapture::~ScreenCapture() = default;

QCoro::Task<ScreenFrame> ScreenCapture::capture(double maxWidth) {
    const double started = Clock::monotonicSeconds();
    {
        std::lock_guard lock(lookLock);
        lastLook = Clock::now();
    }
    // Copied first: nothing of `this` is touched after the first wait. The worker is not
    // kept alive by a capture: it belongs to whoever made it, whose end joins its thread.
    const std::shared_ptr<ScreenGrabber> source = grabber;
    const std::optional<QRectF> region = area;
    const std::shared_ptr<Kit> kept = kit;
    const std::weak_ptr<Worker> shooter = worker;
    // Once the worker is gone the program is ending: nothing to try again.
    Worker& firstWorker = shooterOf(shooter);

    std::optional<ScreenFrame> frame;
    // Only the second failure counts: a stale connection is the usual first one.
    std::optional<QString> firstFailure;
    try {
        QCoro::Task<ScreenFrame> first =
            captureOnce(firstWorker, source, kept, region, started, maxWidth, false);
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
    QCoro::Task<ScreenFrame> second =
        captureOnce(shooterOf(shooter), source, kept, region, started, maxWidth, true);
    ScreenFrame result = co_await std::move(second);
    co_return result;
}

QCoro::Task<ScreenCapture::Image> ScreenCapture::captureImage(double maxWidth) {
    const std::shared_ptr<ScreenGrabber> source = grabber;
    const Plan plan = planFor(*source, area, maxWidth);
    Shot shot = co_await shoot(shooterOf(worker), source, kit, plan, Output::image, 0);
    Image result{shot.image, plan.rect, plan.rect.width() / shot.image.width()};
    co_return result;
}

QByteArray ScreenCapture::jpegData(const QImage& image, double quality) {
    if (image.isNull()) return {};
    const QImage pixels =
        image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
            ? image
            : image.convertToFormat(QImage::Format_RGB32);
    JpegEncoder encoder;
    const QByteArrayView jpeg = encoder.encode(pixels.constBits(), pixels.width(), pixels.height(),
                                               pixels.bytesPerLine(), qualityPercent(quality));
    return jpeg.toByteArray();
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
    Shot taken = co_await shoot(shooterOf(worker), source, kit, plan, Output::jpeg, 0.85);
    if (taken.bytes.isEmpty()) throw ComputerError::encodeFailed();
    ScreenFrame frame = frameOf(taken, rect, started);
    co_return frame;
}

QCoro::Task<QByteArray> ScreenCapture::glance() {
    const std::shared_ptr<ScreenGrabber> source = grabber;
    const Plan plan = planFor(*source, area, glanceWidth);
    Shot shot = co_await shoot(shooterOf(worker), source, kit, plan, Output::grey, 0);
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

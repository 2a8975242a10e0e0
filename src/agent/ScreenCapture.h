#pragma once

#include "agent/ScreenFrame.h"
#include "agent/ScreenScaler.h"
#include "base/Cancellation.h"
#include "platform/JpegEncoder.h"
#include "platform/ScreenGrabber.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QPoint>
#include <QRectF>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace ixo {

class Worker;

// How the computer controller looks at the screen: JPEG screenshots for the models, detailed
// zooms of a part of the latest one, and a wait for the screen to stop changing.
//
// Grabbing, scaling, encoding and base64 run on a background worker shared by the captures,
// reading the grabber's pixels where they lie and reusing the capture's buffers (Kit); every
// coroutine here resumes on the main thread. Geometry is in global logical pixels, origin at
// the top left of the primary screen; images are at most one pixel per logical pixel, also on
// a scaled screen.
//
// It shows what the grabber gives: on X11 the desktop with the pointer drawn in and without
// the program's own windows (X11ScreenGrabber). Screenshots, zooms and glances alike, so the
// island's animations neither reach the models nor keep the screen from settling.
//
// Errors are ComputerError (noDisplay, encodeFailed, badArguments) or the display server's
// std::runtime_error, whose what() is its reason.
class ScreenCapture {
public:
    // The screenshot width wherever no model asks for its own.
    static constexpr int defaultWidth = 1600;

    // One grabbed image before encoding, and the part of the desktop it shows.
    struct Image {
        QImage image;
        QRectF bounds;
        // Logical pixels per image pixel.
        double scale = 1;
    };

    // `region` in global logical pixels: the part of the primary screen to capture (the
    // column of a parallel agent); absent, the whole primary screen.
    // `grabber`: the display server; none: there is no display, every capture fails with
    // noDisplay. `worker` grabs and encodes; captures that share one take turns (the
    // application's root hands every capture its one capture worker). None: a worker of its
    // own. The capture does not keep a worker it was given: destroying its owner joins its
    // thread and drops the captures still waiting on it, which then never resume; a capture
    // started after that fails with noDisplay.
    ScreenCapture(std::optional<QRectF> region, std::shared_ptr<ScreenGrabber> grabber,
                  std::shared_ptr<Worker> worker = nullptr);
    ~ScreenCapture();

    ScreenCapture(const ScreenCapture&) = delete;
    ScreenCapture& operator=(const ScreenCapture&) = delete;

    const std::optional<QRectF>& region() const { return area; }

    // A screenshot of the region (or the primary screen) at most `maxWidth` pixels wide,
    // never enlarged, as JPEG. A failed attempt is tried once more after the grabber drops its
    // connection; only the second failure is thrown. The frame's geometry is what later
    // screenshot coordinates map through.
    QCoro::Task<ScreenFrame> capture(double maxWidth);
    // The same image, unencoded. Does not move lookedAt().
    QCoro::Task<Image> captureImage(double maxWidth);
    // JPEG at `quality` (0 to 1), 4:2:0; empty when encoding fails.
    static QByteArray jpegData(const QImage& image, double quality);

    // A sharper look at `regionInShotPixels`, a rectangle in pixels of `latest` (the latest
    // screenshot): never larger than that screenshot, nor wider than `maxWidth`, nor finer
    // than the screen's own pixels. Throws badArguments "zoom" for a region outside the
    // screen or under one logical pixel wide or high. Not limited to region().
    QCoro::Task<ScreenFrame> zoom(QRectF regionInShotPixels, double maxWidth, ScreenFrame latest);

    // Waits until the screen is still (small grey glances every 60 ms, three calm comparisons
    // in a row), but at least `least` and about at most `most` seconds from the call, or until
    // `until` (run on the main thread before each glance) answers true. Returns at once when
    // `cancel` is cancelled: a stopped task has nothing to wait for. Never throws.
    QCoro::Task<void> settle(double least, double most, std::function<bool()> until = {},
                             CancellationToken cancel = {});

    // The pointer in pixels of `latest`, rounded; not clamped, so a pointer outside the
    // screenshot gives coordinates outside it. (0, 0) of the desktop when the display
    // cannot say where the pointer is.
    QPoint cursorPosition(const ScreenFrame& latest) const;

    // When capture() was last started; the distant past before the first. Any thread.
    QDateTime lookedAt() const;

    // Grey thumbnails of the screen, one byte per pixel, rows without padding.
    static constexpr int glanceWidth = 256;
    // The fraction of pixels whose grey values differ by more than 24; 1 when the glances
    // differ in length or are empty.
    static double changed(const QByteArray& a, const QByteArray& b);
    QCoro::Task<QByteArray> glance();

    // What the capture keeps from one image to the next on the capture thread: the encoder
    // with its output buffer, the scaler's weights and the scaled pixels. Dropped (reset())
    // before the second attempt of a failed screenshot, with the grabber's connection.
    struct Kit {
        std::unique_ptr<JpegEncoder> encoder;
        ScreenScaler scaler;
        std::vector<std::uint8_t> scaled;
        void reset() {
            encoder.reset();
            scaler = ScreenScaler();
            scaled = {};
        }
    };

private:
    std::optional<QRectF> area;
    std::shared_ptr<ScreenGrabber> grabber;
    // The worker made here when none was given; the worker the jobs run on.
    std::shared_ptr<Worker> own;
    std::weak_ptr<Worker> worker;
    std::shared_ptr<Kit> kit;
    mutable std::mutex lookLock;
    QDateTime lastLook;
};

} // namespace ixo

// Screenshots, zooms and the still-screen wait over a made-up desktop on virtual time: the
// sizes and geometry that map screenshot pixels back to the desktop, the JPEG that comes out,
// the retry after a failed grab, the errors, and when settling ends.
#include "agent/ScreenCapture.h"
#include "agent/ComputerError.h"
#include "base/AppPaths.h"
#include "base/MainThread.h"
#include "base/Worker.h"
#include "support/EventLoop.h"
#include "support/LogFile.h"
#include "support/LogFolder.h"
#include "support/VirtualClock.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <vector>

using namespace ixo;
using ixo::test::VirtualClock;

namespace {

// A desktop drawn by the test: grabs copy from the image that `desktop` gives for the grab's
// number (0 for the first), in native pixels. Grabs arrive on the capture thread.
class FakeGrabber final : public ScreenGrabber {
public:
    std::optional<Screen> primaryScreen() override {
        if (onScreenAsked) onScreenAsked();
        std::lock_guard lock(mutex);
        return screen;
    }
    QImage grab(const QRect& nativeArea) override {
        std::function<QImage(int)> draw;
        int number = 0;
        {
            std::lock_guard lock(mutex);
            grabs.push_back(nativeArea);
            number = int(grabs.size()) - 1;
            if (failures > 0) {
                --failures;
                throw std::runtime_error("the display went away " + std::to_string(number + 1));
            }
            draw = desktop;
        }
        const QImage whole = draw ? draw(number) : halves(*screen);
        return whole.copy(nativeArea);
    }
    std::optional<QPointF> pointerPosition() override { return pointer; }
    void refresh() override { ++refreshes; }

    std::vector<QRect> grabbed() {
        std::lock_guard lock(mutex);
        return grabs;
    }

    // Red on the left half of the screen, blue on the right.
    static QImage halves(const Screen& screen) {
        const QSize size = (screen.geometry.size() * screen.devicePixelRatio).toSize();
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::red);
        QPainter painter(&image);
        painter.fillRect(QRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height()),
                         Qt::blue);
        return image;
    }
    static QImage plain(QSize size, QColor colour) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        return image;
    }

    std::mutex mutex;
    std::optional<Screen> screen = Screen{QRectF(0, 0, 1512, 982), 1};
    std::function<QImage(int)> desktop;
    int failures = 0;
    std::atomic<int> refreshes = 0;
    std::optional<QPointF> pointer;
    // Main thread, at each look at the screen's geometry.
    std::function<void()> onScreenAsked;

private:
    std::vector<QRect> grabs;
};

template <typename T> struct Result {
    bool done = false;
    std::optional<T> value;
    std::optional<ComputerError::Kind> kind;
    QString error;
};

template <typename T> QCoro::Task<void> keep(QCoro::Task<T> task, std::shared_ptr<Result<T>> out) {
    try {
        T value = co_await std::move(task);
        out->value = std::move(value);
    } catch (const ComputerError& error) {
        out->kind = error.kind();
        out->error = error.text();
    } catch (const std::exception& error) {
        out->error = QString::fromUtf8(error.what());
    }
    out->done = true;
}

QCoro::Task<void> markDone(QCoro::Task<void> task, std::shared_ptr<bool> done) {
    co_await std::move(task);
    *done = true;
}

class ScreenCaptureTest : public ::testing::Test {
protected:
    ScreenCaptureTest() : grabber(std::make_shared<FakeGrabber>()) {}

    // The failures these tests read back are logged in a support folder of their own.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.path());
    }

    // Runs until `done`: waits (in real time) for the capture thread while nothing sleeps,
    // and moves virtual time on to the next sleep's end when something does.
    bool drive(const bool& done) {
        for (int step = 0; step < 100000; ++step) {
            if (!test::waitUntil([&] { return done || clock.pendingCount() > 0; })) return false;
            if (done) return true;
            clock.advance(*clock.nextDue());
        }
        return false;
    }

    template <typename T> Result<T> run(QCoro::Task<T> task) {
        auto out = std::make_shared<Result<T>>();
        keep<T>(std::move(task), out);
        EXPECT_TRUE(drive(out->done));
        return *out;
    }

    // Seconds of virtual time that settle took.
    double settleFor(ScreenCapture& capture, double least, double most,
                     std::function<bool()> until = {}, CancellationToken cancel = {}) {
        const double start = Clock::monotonicSeconds();
        auto done = std::make_shared<bool>(false);
        markDone(capture.settle(least, most, std::move(until), std::move(cancel)), done);
        EXPECT_TRUE(drive(*done));
        return Clock::monotonicSeconds() - start;
    }

    test::LogFolder folder;
    VirtualClock clock;
    std::shared_ptr<FakeGrabber> grabber;
};

QImage decoded(const ScreenFrame& frame) {
    return QImage::fromData(QByteArray::fromBase64(frame.jpegBase64), "JPEG");
}

struct CaptureCase {
    const char* name;
    double devicePixelRatio;
    std::optional<QRectF> region;
    double maxWidth;
    QSize pixels;
    QRectF bounds;
    QRect nativeGrab;
    // The colour in the middle of the screenshot.
    QColor middle;
};

TEST_F(ScreenCaptureTest, ScalesToMaxWidthNeverUpAndMapsBackToTheDesktop) {
    const CaptureCase cases[] = {
        {"narrower than the screen",
         1,
         std::nullopt,
         1280,
         {1280, 831},
         {0, 0, 1512, 982},
         {0, 0, 1512, 982},
         {}},
        {"wider than the screen",
         1,
         std::nullopt,
         1600,
         {1512, 982},
         {0, 0, 1512, 982},
         {0, 0, 1512, 982},
         {}},
        {"doubled screen, still logical size",
         2,
         std::nullopt,
         1600,
         {1512, 982},
         {0, 0, 1512, 982},
         {0, 0, 3024, 1964},
         {}},
        {"right half",
         1,
         QRectF(756, 0, 756, 982),
         1280,
         {756, 982},
         {756, 0, 756, 982},
         {756, 0, 756, 982},
         Qt::blue},
        {"right half, doubled",
         2,
         QRectF(756, 0, 756, 982),
         1280,
         {756, 982},
         {756, 0, 756, 982},
         {1512, 0, 1512, 1964},
         Qt::blue},
        {"cut to the screen",
         1,
         QRectF(-100, 500, 400, 900),
         1600,
         {300, 482},
         {0, 500, 300, 482},
         {0, 500, 300, 482},
         Qt::red},
    };
    for (const CaptureCase& c : cases) {
        SCOPED_TRACE(c.name);
        grabber = std::make_shared<FakeGrabber>();
        grabber->screen->devicePixelRatio = c.devicePixelRatio;
        ScreenCapture capture(c.region, grabber);
        const Result<ScreenFrame> result = run(capture.capture(c.maxWidth));
        ASSERT_TRUE(result.value) << result.error.toStdString();
        const ScreenFrame& frame = *result.value;
        EXPECT_EQ(frame.pixelSize, QSizeF(c.pixels));
        EXPECT_EQ(frame.displayBounds, c.bounds);
        EXPECT_DOUBLE_EQ(frame.scale, c.bounds.width() / c.pixels.width());
        EXPECT_EQ(grabber->grabbed(), std::vector<QRect>{c.nativeGrab});

        const QImage image = decoded(frame);
        EXPECT_EQ(image.size(), c.pixels);
        EXPECT_EQ(frame.jpegBytes, QByteArray::fromBase64(frame.jpegBase64).size());
        EXPECT_FALSE(frame.jpegBase64.contains('\n'));
        if (c.middle.isValid()) {
            const QColor seen = image.pixelColor(image.width() / 2, image.height() / 2);
            EXPECT_NEAR(seen.red(), c.middle.red(), 8);
            EXPECT_NEAR(seen.blue(), c.middle.blue(), 8);
        }
    }
}

TEST_F(ScreenCaptureTest, TheFirstScaleMatchesTheWorkedExample) {
    ScreenCapture capture(std::nullopt, grabber);
    const Result<ScreenFrame> result = run(capture.capture(1280));
    ASSERT_TRUE(result.value);
    EXPECT_DOUBLE_EQ(result.value->scale, 1.18125);
    const Result<ScreenCapture::Image> image = run(capture.captureImage(1280));
    ASSERT_TRUE(image.value);
    EXPECT_EQ(image.value->image.size(), QSize(1280, 831));
    EXPECT_DOUBLE_EQ(image.value->scale, 1.18125);
}

TEST_F(ScreenCaptureTest, LookedAtMovesWithEveryCaptureEvenAFailedOneButNotWithOtherLooks) {
    ScreenCapture capture(std::nullopt, grabber);
    EXPECT_LT(capture.lookedAt(), Clock::now().addYears(-100));

    clock.advance(seconds(5));
    const QDateTime first = Clock::now();
    ASSERT_TRUE(run(capture.capture(800)).value);
    EXPECT_EQ(capture.lookedAt(), first);

    clock.advance(seconds(3));
    ASSERT_TRUE(run(capture.captureImage(800)).value);
    ASSERT_TRUE(run(capture.zoom(QRectF(0, 0, 10, 10), 800,
                                 ScreenFrame{{}, {0, 0, 1512, 982}, 1, 0, 0, {}}))
                    .value);
    EXPECT_EQ(capture.lookedAt(), first);

    grabber->failures = 2;
    const QDateTime failedAt = Clock::now();
    EXPECT_FALSE(run(capture.capture(800)).value);
    EXPECT_EQ(capture.lookedAt(), failedAt);
}

TEST_F(ScreenCaptureTest, AFailedGrabIsTriedOnceMoreOnAFreshConnectionAndTimedFromTheStart) {
    // Each look at the screen's geometry costs a quarter second, so time shows each attempt.
    grabber->onScreenAsked = [this] { clock.advance(seconds(0.25)); };
    ScreenCapture capture(std::nullopt, grabber);

    const Result<ScreenFrame> plain = run(capture.capture(800));
    ASSERT_TRUE(plain.value);
    EXPECT_DOUBLE_EQ(plain.value->captureSeconds, 0.25);
    EXPECT_EQ(grabber->refreshes, 0);

    const QString noted = QStringLiteral(
        "Screenshot failed, reconnecting to the display and trying once more: the display went "
        "away 2");
    const qsizetype notedBefore = test::logText().count(noted);
    grabber->failures = 1;
    const Result<ScreenFrame> retried = run(capture.capture(800));
    ASSERT_TRUE(retried.value) << retried.error.toStdString();
    EXPECT_DOUBLE_EQ(retried.value->captureSeconds, 0.5);
    EXPECT_EQ(grabber->refreshes, 1);
    EXPECT_EQ(grabber->grabbed().size(), 3u);
    EXPECT_EQ(test::logText().count(noted) - notedBefore, 1);

    grabber->failures = 5;
    const Result<ScreenFrame> failed = run(capture.capture(800));
    EXPECT_FALSE(failed.value);
    // The second attempt's error; no third attempt.
    EXPECT_EQ(failed.error, QStringLiteral("the display went away 5"));
    EXPECT_EQ(grabber->refreshes, 2);
    EXPECT_EQ(grabber->grabbed().size(), 5u);
}

TEST_F(ScreenCaptureTest, CaptureErrors) {
    {
        SCOPED_TRACE("no display");
        grabber->screen.reset();
        ScreenCapture capture(std::nullopt, grabber);
        const Result<ScreenFrame> result = run(capture.capture(800));
        EXPECT_EQ(result.kind, ComputerError::Kind::noDisplay);
        EXPECT_EQ(result.error, QStringLiteral("No display available to capture"));
        EXPECT_FALSE(run(capture.captureImage(800)).value);
        EXPECT_TRUE(grabber->grabbed().empty());
    }
    {
        SCOPED_TRACE("a region beside the screen");
        grabber = std::make_shared<FakeGrabber>();
        ScreenCapture capture(QRectF(2000, 0, 300, 300), grabber);
        EXPECT_EQ(run(capture.capture(800)).kind, ComputerError::Kind::noDisplay);
    }
    {
        SCOPED_TRACE("a width that is no width");
        grabber = std::make_shared<FakeGrabber>();
        ScreenCapture capture(std::nullopt, grabber);
        for (const double width : {0.0, -5.0, std::nan(""), HUGE_VAL})
            EXPECT_EQ(run(capture.capture(width)).kind, ComputerError::Kind::badArguments);
        EXPECT_TRUE(grabber->grabbed().empty());
    }
    {
        // JPEG stops at 65500 pixels a side.
        SCOPED_TRACE("an image JPEG cannot hold");
        grabber = std::make_shared<FakeGrabber>();
        grabber->screen = ScreenGrabber::Screen{QRectF(0, 0, 70000, 2), 1};
        grabber->desktop = [](int) { return FakeGrabber::plain({70000, 2}, Qt::gray); };
        ScreenCapture capture(std::nullopt, grabber);
        const Result<ScreenFrame> result = run(capture.capture(80000));
        EXPECT_EQ(result.kind, ComputerError::Kind::encodeFailed);
        EXPECT_EQ(result.error, QStringLiteral("Could not encode the screenshot"));
        const ScreenFrame latest{{}, {0, 0, 70000, 2}, 1, 0, 0, {}};
        EXPECT_EQ(run(capture.zoom(QRectF(0, 0, 69000, 2), 80000, latest)).kind,
                  ComputerError::Kind::encodeFailed);
    }
    {
        // The program is ending: its root let go of the capture worker, whose thread is joined.
        SCOPED_TRACE("the shared worker gone");
        grabber = std::make_shared<FakeGrabber>();
        auto worker = std::make_shared<Worker>(QStringLiteral("capture"));
        ScreenCapture capture(std::nullopt, grabber, worker);
        ASSERT_TRUE(run(capture.capture(800)).value);
        worker.reset();
        EXPECT_EQ(run(capture.capture(800)).kind, ComputerError::Kind::noDisplay);
        EXPECT_EQ(run(capture.glance()).kind, ComputerError::Kind::noDisplay);
        EXPECT_EQ(grabber->grabbed().size(), 1u) << "nothing grabbed once it is gone";
    }
}

TEST_F(ScreenCaptureTest, JpegDataEncodesAtTheGivenQuality) {
    QImage image(320, 200, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7) % 256, (y * 13) % 256, (x * y) % 256));
    const QByteArray fine = ScreenCapture::jpegData(image, 0.85);
    const QByteArray coarse = ScreenCapture::jpegData(image, 0.2);
    ASSERT_FALSE(fine.isEmpty());
    EXPECT_EQ(QImage::fromData(fine, "JPEG").size(), image.size());
    EXPECT_GT(fine.size(), coarse.size());
    EXPECT_TRUE(ScreenCapture::jpegData(QImage(), 0.8).isEmpty());
}

struct ZoomCase {
    const char* name;
    double devicePixelRatio;
    ScreenFrame latest;
    QRectF region;
    double maxWidth;
    QRectF bounds;
    QSize pixels;
};

TEST_F(ScreenCaptureTest, ZoomStaysWithinTheScreenshotTheWidthAndTheScreensPixels) {
    const ScreenFrame full1280{{}, {0, 0, 1512, 982}, 1.18125, 0, 0, {1280, 831}};
    const ScreenFrame full{{}, {0, 0, 1512, 982}, 1, 0, 0, {1512, 982}};
    const ScreenFrame rightHalf{{}, {756, 0, 756, 982}, 1, 0, 0, {756, 982}};
    const ZoomCase cases[] = {
        {"doubled screen: twice the detail",
         2,
         full1280,
         {600, 400, 100, 50},
         1280,
         {708.75, 472.5, 118.125, 59.0625},
         {236, 118}},
        {"single screen: its own pixels",
         1,
         full1280,
         {600, 400, 100, 50},
         1280,
         {708.75, 472.5, 118.125, 59.0625},
         {118, 59}},
        {"larger than the screenshot",
         2,
         full,
         {-100, -100, 5000, 5000},
         1600,
         {0, 0, 1512, 982},
         {1512, 982}},
        {"narrower than asked", 2, full, {0, 0, 1512, 982}, 800, {0, 0, 1512, 982}, {800, 520}},
        {"a negative size is turned round",
         1,
         full,
         {110, 60, -100, -50},
         1600,
         {10, 10, 100, 50},
         {100, 50}},
        {"in a column's screenshot",
         1,
         rightHalf,
         {0, 0, 100, 100},
         1600,
         {756, 0, 100, 100},
         {100, 100}},
    };
    for (const ZoomCase& c : cases) {
        SCOPED_TRACE(c.name);
        grabber->screen->devicePixelRatio = c.devicePixelRatio;
        ScreenCapture capture(std::nullopt, grabber);
        const Result<ScreenFrame> result = run(capture.zoom(c.region, c.maxWidth, c.latest));
        ASSERT_TRUE(result.value) << result.error.toStdString();
        EXPECT_EQ(result.value->displayBounds, c.bounds);
        EXPECT_EQ(result.value->pixelSize, QSizeF(c.pixels));
        EXPECT_DOUBLE_EQ(result.value->scale, c.bounds.width() / c.pixels.width());
        EXPECT_EQ(decoded(*result.value).size(), c.pixels);
    }
    // The column's zoom shows the right half of the desktop.
    const Result<ScreenFrame> column =
        run(ScreenCapture(std::nullopt, grabber).zoom({0, 0, 100, 100}, 1600, rightHalf));
    ASSERT_TRUE(column.value);
    EXPECT_NEAR(decoded(*column.value).pixelColor(50, 50).blue(), 255, 8);
}

TEST_F(ScreenCaptureTest, ZoomRefusesRegionsOffTheScreenOrUnderOnePixel) {
    const ScreenFrame full{{}, {0, 0, 1512, 982}, 1, 0, 0, {1512, 982}};
    const QRectF regions[] = {
        {0, 0, 0.5, 0.5}, {2000, 0, 10, 10}, {0, 0, 100, 0}, {std::nan(""), 0, 10, 10}};
    ScreenCapture capture(std::nullopt, grabber);
    for (const QRectF& region : regions) {
        const Result<ScreenFrame> result = run(capture.zoom(region, 1600, full));
        EXPECT_EQ(result.kind, ComputerError::Kind::badArguments);
        EXPECT_EQ(result.error, QStringLiteral("Bad arguments for zoom"));
    }
    EXPECT_EQ(
        run(capture.zoom({0, 0, 10, 10}, 1600, ScreenFrame{{}, {0, 0, 1512, 982}, 0, 0, 0, {}}))
            .kind,
        ComputerError::Kind::badArguments);
    EXPECT_TRUE(grabber->grabbed().empty());

    grabber->screen.reset();
    EXPECT_EQ(run(capture.zoom({0, 0, 10, 10}, 1600, full)).kind, ComputerError::Kind::noDisplay);
}

TEST_F(ScreenCaptureTest, CursorPositionIsInScreenshotPixelsUnclamped) {
    struct Case {
        std::optional<QPointF> pointer;
        QRectF bounds;
        double scale;
        QPoint expected;
    } cases[] = {
        {QPointF(800, 300), {756, 0, 756, 982}, 1, {44, 300}},
        {QPointF(100, 300), {756, 0, 756, 982}, 1, {-656, 300}},
        {QPointF(756, 472.5), {0, 0, 1512, 982}, 1.18125, {640, 400}},
        {QPointF(1, 3), {0, 0, 1512, 982}, 2, {1, 2}}, // halves away from zero
        {std::nullopt, {756, 0, 756, 982}, 1, {-756, 0}},
    };
    ScreenCapture capture(std::nullopt, grabber);
    for (const Case& c : cases) {
        grabber->pointer = c.pointer;
        EXPECT_EQ(capture.cursorPosition(ScreenFrame{{}, c.bounds, c.scale, 0, 0, {}}), c.expected);
    }
}

TEST_F(ScreenCaptureTest, ChangedCountsPixelsMoreThan24GreyLevelsApart) {
    const QByteArray dark(1000, char(100));
    QByteArray oneChanged = dark;
    oneChanged[7] = char(200);
    struct Case {
        QByteArray a, b;
        double expected;
    } cases[] = {
        {dark, dark, 0},
        {dark, QByteArray(1000, char(124)), 0},
        {dark, QByteArray(1000, char(125)), 1},
        {QByteArray(1000, char(124)), dark, 0},
        {QByteArray(1000, char(75)), dark, 1},
        {dark, oneChanged, 0.001},
        {dark, QByteArray(999, char(100)), 1},
        {QByteArray(), QByteArray(), 1},
        {QByteArray(10, char(0)), QByteArray(10, char(255)), 1},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(ScreenCapture::changed(c.a, c.b), c.expected);
}

TEST_F(ScreenCaptureTest, AGlanceIsASmallGreyThumbnailOfTheRegion) {
    grabber->desktop = [](int) { return FakeGrabber::plain({1512, 982}, QColor(90, 90, 90)); };
    ScreenCapture capture(std::nullopt, grabber);
    const Result<QByteArray> glance = run(capture.glance());
    ASSERT_TRUE(glance.value);
    EXPECT_EQ(glance.value->size(), 256 * 166);
    EXPECT_EQ(int(std::uint8_t(glance.value->at(1000))), 90);

    grabber = std::make_shared<FakeGrabber>();
    ScreenCapture column(QRectF(756, 0, 100, 50), grabber);
    const Result<QByteArray> small = run(column.glance());
    ASSERT_TRUE(small.value);
    EXPECT_EQ(small.value->size(), 100 * 50);
    EXPECT_EQ(grabber->grabbed(), std::vector<QRect>{QRect(756, 0, 100, 50)});
}

TEST_F(ScreenCaptureTest, SettleEndsOnAStillScreenAfterFourGlances) {
    ScreenCapture capture(std::nullopt, grabber);
    EXPECT_NEAR(settleFor(capture, 0.3, 2.5), 0.3 + 3 * 0.06, 1e-9);
    EXPECT_EQ(grabber->grabbed().size(), 4u);
}

TEST_F(ScreenCaptureTest, SettleWaitsOutAnAnimationUntilMost) {
    // A fifth of the screen changes at every glance.
    grabber->desktop = [](int n) {
        QImage image = FakeGrabber::plain({1512, 982}, Qt::white);
        QPainter(&image).fillRect(QRect(0, 0, 300, 982), n % 2 ? Qt::black : Qt::white);
        return image;
    };
    ScreenCapture capture(std::nullopt, grabber);
    const double took = settleFor(capture, 0.3, 2.5);
    EXPECT_GE(took, 2.5);
    EXPECT_LT(took, 2.5 + 0.06 + 1e-9);
}

TEST_F(ScreenCaptureTest, AChangeResetsTheCalmCount) {
    // The screen changes once, between the second and the third glance.
    grabber->desktop = [](int n) {
        return FakeGrabber::plain({1512, 982}, n < 2 ? Qt::white : Qt::black);
    };
    ScreenCapture capture(std::nullopt, grabber);
    EXPECT_NEAR(settleFor(capture, 0.3, 2.5), 0.3 + 5 * 0.06, 1e-9);
    EXPECT_EQ(grabber->grabbed().size(), 6u);
}

TEST_F(ScreenCaptureTest, SettleHonoursLeastMostAndUntil) {
    ScreenCapture capture(std::nullopt, grabber);
    {
        SCOPED_TRACE("least beyond most: no glance");
        EXPECT_NEAR(settleFor(capture, 1, 0.5), 1, 1e-9);
        EXPECT_TRUE(grabber->grabbed().empty());
    }
    {
        SCOPED_TRACE("until true at once: no glance");
        bool onMain = false;
        EXPECT_NEAR(settleFor(capture, 0.2, 2, [&] { return onMain = isMainThread(); }), 0.2, 1e-9);
        EXPECT_TRUE(onMain);
        EXPECT_TRUE(grabber->grabbed().empty());
    }
    {
        SCOPED_TRACE("until true before the third glance");
        grabber->desktop = [](int n) {
            return FakeGrabber::plain({1512, 982}, n % 2 ? Qt::white : Qt::black);
        };
        int asked = 0;
        EXPECT_NEAR(settleFor(capture, 0.2, 2, [&] { return ++asked == 3; }), 0.2 + 2 * 0.06, 1e-9);
        EXPECT_EQ(grabber->grabbed().size(), 2u);
    }
}

TEST_F(ScreenCaptureTest, SettleOutlastsFailingGlances) {
    const QString noted = QStringLiteral(
        "A look at the screen while waiting for it to settle failed: the display went away");
    const qsizetype notedBefore = test::logText().count(noted);
    grabber->failures = 1000000;
    ScreenCapture capture(std::nullopt, grabber);
    const double took = settleFor(capture, 0.1, 1);
    EXPECT_GE(took, 1);
    EXPECT_LT(took, 1.06 + 1e-9);
    EXPECT_GT(grabber->grabbed().size(), 10u);
    // Once per wait, not once per glance.
    EXPECT_EQ(test::logText().count(noted) - notedBefore, 1);
}

TEST_F(ScreenCaptureTest, CancellingEndsSettleAtOnce) {
    ScreenCapture capture(std::nullopt, grabber);
    {
        SCOPED_TRACE("during the first pause");
        CancellationToken token;
        auto done = std::make_shared<bool>(false);
        markDone(capture.settle(5, 10, {}, token), done);
        clock.advance(seconds(1));
        EXPECT_FALSE(*done);
        token.cancel();
        EXPECT_TRUE(*done);
        EXPECT_TRUE(grabber->grabbed().empty());
    }
    {
        SCOPED_TRACE("between glances of a moving screen");
        grabber->desktop = [](int n) {
            return FakeGrabber::plain({1512, 982}, n % 2 ? Qt::white : Qt::black);
        };
        CancellationToken token;
        auto done = std::make_shared<bool>(false);
        markDone(capture.settle(0.1, 10, {}, token), done);
        // On to the pause after the second glance.
        for (;;) {
            ASSERT_TRUE(test::waitUntil([&] { return *done || clock.pendingCount() > 0; }));
            ASSERT_FALSE(*done);
            if (grabber->grabbed().size() >= 2) break;
            clock.advance(*clock.nextDue());
        }
        token.cancel();
        EXPECT_TRUE(*done);
        EXPECT_EQ(grabber->grabbed().size(), 2u);
    }
    {
        SCOPED_TRACE("already cancelled");
        CancellationToken token;
        token.cancel();
        EXPECT_EQ(settleFor(capture, 1, 2, {}, token), 0);
    }
}

} // namespace

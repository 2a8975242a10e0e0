// Screen images and the pointer from a real X server. The ScreenGrabberOnXvfb suite runs only
// inside tests/support/with-xvfb (CTest: X11ScreenGrabberOnXvfb); a second X client shows a
// window of a known colour and moves the pointer, as another program would.
#include "agent/ComputerError.h"
#include "agent/ScreenCapture.h"
#include "platform/X11ScreenGrabber.h"
#include "support/EventLoop.h"

#include <QByteArray>
#include <QImage>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

// After every Qt and GoogleTest header: Xlib's macros would break them.
#include <X11/Xlib.h>

using namespace ixo;

namespace {

constexpr unsigned long green = 0x00c000;
const QRect windowArea(100, 60, 200, 120);

// Another program: a plain window filled with one colour, and the pointer where it puts it.
class OtherClient {
public:
    explicit OtherClient(const QByteArray& name) : display(XOpenDisplay(name.constData())) {}
    ~OtherClient() {
        if (display) XCloseDisplay(display);
    }
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;

    bool isOpen() const { return display != nullptr; }

    void showWindow(const QRect& area, unsigned long pixel) {
        XSetWindowAttributes attributes{};
        attributes.background_pixel = pixel;
        attributes.override_redirect = True; // where we say, whatever a window manager thinks
        const Window window = XCreateWindow(display, DefaultRootWindow(display), area.x(), area.y(),
                                            unsigned(area.width()), unsigned(area.height()), 0,
                                            CopyFromParent, InputOutput, CopyFromParent,
                                            CWBackPixel | CWOverrideRedirect, &attributes);
        XMapRaised(display, window);
        XSync(display, False); // mapped and painted before the grab
    }
    void movePointer(int x, int y) {
        XWarpPointer(display, 0, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
        XSync(display, False);
    }

private:
    Display* display;
};

QCoro::Task<void> keep(QCoro::Task<ScreenFrame> task,
                       std::shared_ptr<std::optional<ScreenFrame>> frame,
                       std::shared_ptr<QString> error, std::shared_ptr<bool> done) {
    try {
        ScreenFrame value = co_await std::move(task);
        *frame = value;
    } catch (const ComputerError& failure) {
        *error = failure.text();
    }
    *done = true;
}

class ScreenGrabberOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        displayName = qgetenv("IXO_XVFB_DISPLAY");
        if (displayName.isEmpty() || qgetenv("DISPLAY") != displayName)
            GTEST_SKIP() << "needs a private X server: runs only inside tests/support/with-xvfb";
        other = std::make_unique<OtherClient>(displayName);
        ASSERT_TRUE(other->isOpen());
        grabber = std::make_shared<X11ScreenGrabber>(displayName);
    }

    QByteArray displayName;
    std::unique_ptr<OtherClient> other;
    std::shared_ptr<X11ScreenGrabber> grabber;
};

TEST_F(ScreenGrabberOnXvfb, TheGrabShowsAnotherProgramsWindowWhereItIs) {
    other->showWindow(windowArea, green);
    const std::optional<ScreenGrabber::Screen> screen = grabber->primaryScreen();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->geometry, QRectF(0, 0, 1280, 800)); // with-xvfb's screen
    EXPECT_EQ(screen->devicePixelRatio, 1);

    const QImage whole = grabber->grab(QRect(0, 0, 1280, 800));
    ASSERT_EQ(whole.size(), QSize(1280, 800));
    EXPECT_EQ(whole.pixel(150, 100), qRgb(0, 0xc0, 0));
    EXPECT_EQ(whole.pixel(299, 179), qRgb(0, 0xc0, 0));
    EXPECT_NE(whole.pixel(300, 180), qRgb(0, 0xc0, 0));
    EXPECT_NE(whole.pixel(50, 50), qRgb(0, 0xc0, 0));

    // A part at an offset: the window's top left corner lands at (10, 10).
    const QImage corner = grabber->grab(QRect(90, 50, 20, 20));
    ASSERT_EQ(corner.size(), QSize(20, 20));
    EXPECT_EQ(corner.pixel(10, 10), qRgb(0, 0xc0, 0));
    EXPECT_NE(corner.pixel(9, 9), qRgb(0, 0xc0, 0));
}

TEST_F(ScreenGrabberOnXvfb, ARefusedGrabIsAnErrorNotTheEndOfTheProcess) {
    EXPECT_THROW(grabber->grab(QRect(1270, 790, 40, 40)), std::runtime_error);
    EXPECT_EQ(grabber->grab(QRect(0, 0, 8, 8)).size(), QSize(8, 8));
    grabber->refresh();
    EXPECT_EQ(grabber->grab(QRect(0, 0, 8, 8)).size(), QSize(8, 8));
}

TEST_F(ScreenGrabberOnXvfb, ThePointerIsWhereAnotherProgramPutIt) {
    other->movePointer(321, 123);
    EXPECT_EQ(grabber->pointerPosition(), QPointF(321, 123));
    other->movePointer(5, 700);
    EXPECT_EQ(grabber->pointerPosition(), QPointF(5, 700));
}

TEST_F(ScreenGrabberOnXvfb, AScreenshotOfTheRealScreen) {
    other->showWindow(windowArea, green);
    other->movePointer(200, 100);
    ScreenCapture capture(std::nullopt, grabber);
    auto frame = std::make_shared<std::optional<ScreenFrame>>();
    auto error = std::make_shared<QString>();
    auto done = std::make_shared<bool>(false);
    keep(capture.capture(640), frame, error, done);
    ASSERT_TRUE(test::waitUntil([&] { return *done; }, 20000));
    ASSERT_TRUE(*frame) << error->toStdString();
    EXPECT_EQ((*frame)->pixelSize, QSizeF(640, 400));
    EXPECT_DOUBLE_EQ((*frame)->scale, 2);
    const QImage image = QImage::fromData(QByteArray::fromBase64((*frame)->jpegBase64), "JPEG");
    ASSERT_EQ(image.size(), QSize(640, 400));
    const QColor middle = image.pixelColor(75, 45); // (150, 90) on the screen
    EXPECT_NEAR(middle.green(), 0xc0, 12);
    EXPECT_LT(middle.red(), 20);
    EXPECT_EQ(capture.cursorPosition(**frame), QPoint(100, 50));
}

TEST_F(ScreenGrabberOnXvfb, WithoutAServerThereIsNoDisplayToCapture) {
    auto nowhere = std::make_shared<X11ScreenGrabber>(QByteArray(":987"));
    EXPECT_FALSE(nowhere->primaryScreen());
    EXPECT_FALSE(nowhere->pointerPosition());
    EXPECT_THROW(nowhere->grab(QRect(0, 0, 8, 8)), std::runtime_error);

    ScreenCapture capture(std::nullopt, nowhere);
    auto frame = std::make_shared<std::optional<ScreenFrame>>();
    auto error = std::make_shared<QString>();
    auto done = std::make_shared<bool>(false);
    keep(capture.capture(640), frame, error, done);
    ASSERT_TRUE(test::waitUntil([&] { return *done; }));
    EXPECT_EQ(*error, QStringLiteral("No display available to capture"));
}

} // namespace

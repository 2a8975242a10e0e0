// Screenshots and glances of a real X server, through shared memory and over the socket: a
// pattern of coloured blocks that another client shows on a grey root, the pointer moved there
// with XTEST, captured, decoded and checked. The CaptureOnXvfb suites run only inside
// tests/support/with-xvfb (CTest: ScreenCaptureOnXvfb).
#include "agent/ComputerError.h"
#include "agent/ScreenCapture.h"
#include "platform/AgentVisibleWindows.h"
#include "platform/X11ScreenGrabber.h"
#include "support/EventLoop.h"
#include "support/TestOutput.h"
#include "support/XWindows.h"

#include <QByteArray>
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRasterWindow>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// After every Qt and GoogleTest header: Xlib's macros would break them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XTest.h>

using namespace ixo;
using Transfer = X11ScreenGrabber::Transfer;

namespace {

constexpr QRgb rootGrey = 0x404040;
struct Block {
    QRect area;
    QRgb colour;
};
const std::vector<Block> blocks{
    {QRect(100, 100, 200, 150), 0xd02020},
    {QRect(400, 100, 200, 150), 0x20c040},
    {QRect(100, 350, 200, 150), 0x2040d0},
    {QRect(400, 350, 200, 150), 0xe0d020},
};
// Inside the green block, far from its centre; and on the bare root.
const QPoint onGreen(420, 120);
const QPoint onRoot(900, 600);

// Another program: the pattern's blocks as plain windows over a grey root with an arrow
// cursor, and the pointer moved as a person would (XTEST).
class PatternClient {
public:
    explicit PatternClient(const QByteArray& name) : display(XOpenDisplay(name.constData())) {}
    ~PatternClient() {
        if (!display) return;
        for (const Window window : windows)
            XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
    PatternClient(const PatternClient&) = delete;
    PatternClient& operator=(const PatternClient&) = delete;

    bool isOpen() const { return display != nullptr; }

    // The grey is the desktop's wallpaper, set as wallpaper setters do: a pixmap as the root's
    // background, named by _XROOTPMAP_ID.
    void showPattern() {
        const Window root = DefaultRootWindow(display);
        const int screen = DefaultScreen(display);
        const Pixmap wallpaper = XCreatePixmap(
            display, root, unsigned(DisplayWidth(display, screen)),
            unsigned(DisplayHeight(display, screen)), unsigned(DefaultDepth(display, screen)));
        const GC gc = XCreateGC(display, wallpaper, 0, nullptr);
        XSetForeground(display, gc, rootGrey);
        XFillRectangle(display, wallpaper, gc, 0, 0, unsigned(DisplayWidth(display, screen)),
                       unsigned(DisplayHeight(display, screen)));
        XFreeGC(display, gc);
        XSetWindowBackgroundPixmap(display, root, wallpaper);
        const Atom name = XInternAtom(display, "_XROOTPMAP_ID", False);
        XChangeProperty(display, root, name, XA_PIXMAP, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&wallpaper), 1);
        XClearWindow(display, root);
        XDefineCursor(display, root, XCreateFontCursor(display, XC_left_ptr));
        // At the bottom: the program's windows come above them, also inside a window
        // manager's frames.
        for (const Block& block : blocks) {
            windows.push_back(show(block.area, block.colour));
            XLowerWindow(display, windows.back());
        }
        XSync(display, False);
    }
    Window show(const QRect& area, QRgb colour) {
        XSetWindowAttributes attributes{};
        attributes.background_pixel = colour;
        attributes.override_redirect = True;
        const Window window = XCreateWindow(display, DefaultRootWindow(display), area.x(), area.y(),
                                            unsigned(area.width()), unsigned(area.height()), 0,
                                            CopyFromParent, InputOutput, CopyFromParent,
                                            CWBackPixel | CWOverrideRedirect, &attributes);
        XMapRaised(display, window);
        XSync(display, False);
        return window;
    }
    void movePointer(QPoint to) {
        XTestFakeMotionEvent(display, -1, to.x(), to.y(), CurrentTime);
        XSync(display, False);
    }

private:
    Display* display;
    std::vector<Window> windows;
};

template <typename T> struct Outcome {
    bool done = false;
    std::optional<T> value;
    QString error;
};

template <typename T> QCoro::Task<void> keep(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out) {
    try {
        T value = co_await std::move(task);
        out->value = std::move(value);
    } catch (const ComputerError& error) {
        out->error = error.text();
    } catch (const std::exception& error) {
        out->error = QString::fromUtf8(error.what());
    }
    out->done = true;
}

template <typename T> std::optional<T> await(QCoro::Task<T> task, QString* error = nullptr) {
    auto out = std::make_shared<Outcome<T>>();
    keep<T>(std::move(task), out);
    if (!test::waitUntil([&] { return out->done; })) return std::nullopt;
    if (error) *error = out->error;
    return out->value;
}

QImage decoded(const ScreenFrame& frame) {
    return QImage::fromData(QByteArray::fromBase64(frame.jpegBase64), "JPEG");
}

bool near(QColor seen, QRgb expected, int tolerance) {
    return std::abs(seen.red() - qRed(expected)) <= tolerance &&
           std::abs(seen.green() - qGreen(expected)) <= tolerance &&
           std::abs(seen.blue() - qBlue(expected)) <= tolerance;
}

// Pixels of `image` in `area` (image pixels) that are not `colour` within JPEG's tolerance.
int unlike(const QImage& image, const QRect& area, QRgb colour) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (!near(image.pixelColor(x, y), colour, 40)) ++count;
    return count;
}

// The arrow's tip is its hot spot: it lies below and to the right of the pointer.
QRect arrowNear(QPoint pointer) {
    return QRect(pointer, QSize(12, 18));
}

class CaptureOnXvfb : public ::testing::TestWithParam<Transfer> {
protected:
    void SetUp() override {
        displayName = qgetenv("IXO_XVFB_DISPLAY");
        if (displayName.isEmpty() || qgetenv("DISPLAY") != displayName)
            GTEST_SKIP() << "needs a private X server: runs only inside tests/support/with-xvfb";
        other = std::make_unique<PatternClient>(displayName);
        ASSERT_TRUE(other->isOpen());
        other->showPattern();
        grabber = std::make_shared<X11ScreenGrabber>(displayName, GetParam());
        capture = std::make_unique<ScreenCapture>(std::nullopt, grabber);
    }

    ScreenFrame shoot(double width) {
        QString error;
        const std::optional<ScreenFrame> frame = await(capture->capture(width), &error);
        EXPECT_TRUE(frame) << error.toStdString();
        EXPECT_EQ(grabber->lastTransfer(), GetParam());
        return frame.value_or(ScreenFrame());
    }

    QByteArray displayName;
    std::unique_ptr<PatternClient> other;
    std::shared_ptr<X11ScreenGrabber> grabber;
    std::unique_ptr<ScreenCapture> capture;
};

TEST_P(CaptureOnXvfb, AScreenshotShowsThePatternAndThePointerAtItsSpot) {
    other->movePointer(onGreen);
    const ScreenFrame frame = shoot(1600);
    EXPECT_EQ(frame.pixelSize, QSizeF(1280, 800)) << "with-xvfb's screen, never enlarged";
    EXPECT_EQ(frame.scale, 1);
    EXPECT_EQ(frame.displayBounds, QRectF(0, 0, 1280, 800));
    const QImage image = decoded(frame);
    ASSERT_EQ(image.size(), QSize(1280, 800));
    image.save(test::outputPath(QStringLiteral("capture-pattern-with-pointer.png")));
    EXPECT_EQ(frame.jpegBytes, QByteArray::fromBase64(frame.jpegBase64).size());
    for (const Block& block : blocks)
        EXPECT_TRUE(near(image.pixelColor(block.area.center()), block.colour, 12))
            << "block at " << block.area.x() << "," << block.area.y();
    EXPECT_TRUE(near(image.pixelColor(800, 200), rootGrey, 12));
    EXPECT_EQ(capture->cursorPosition(frame), onGreen);
    EXPECT_GT(unlike(image, arrowNear(onGreen), 0x20c040), 20) << "the arrow on the green block";

    // Moved away: the green block is whole again and the arrow is on the root.
    other->movePointer(onRoot);
    const QImage later = decoded(shoot(1600));
    EXPECT_EQ(unlike(later, arrowNear(onGreen), 0x20c040), 0);
    EXPECT_GT(unlike(later, arrowNear(onRoot), rootGrey), 20);
}

TEST_P(CaptureOnXvfb, AReducedScreenshotKeepsTheBlocksWhereTheyAre) {
    other->movePointer(onRoot);
    const ScreenFrame frame = shoot(640);
    EXPECT_EQ(frame.pixelSize, QSizeF(640, 400));
    EXPECT_EQ(frame.scale, 2);
    const QImage image = decoded(frame);
    ASSERT_EQ(image.size(), QSize(640, 400));
    for (const Block& block : blocks) {
        const QPoint centre = block.area.center() / 2;
        EXPECT_TRUE(near(image.pixelColor(centre), block.colour, 12));
        // Edges stay sharp: two screen pixels inside and outside the block's left edge.
        const QPoint edge(block.area.left() / 2, centre.y());
        EXPECT_TRUE(near(image.pixelColor(edge + QPoint(1, 0)), block.colour, 16));
        EXPECT_TRUE(near(image.pixelColor(edge - QPoint(2, 0)), rootGrey, 16));
    }
    EXPECT_EQ(capture->cursorPosition(frame), onRoot / 2);
}

TEST_P(CaptureOnXvfb, AGlanceIsTheGreyPatternAndSeesAChange) {
    other->movePointer(onRoot);
    const std::optional<QByteArray> first = await(capture->glance());
    ASSERT_TRUE(first);
    ASSERT_EQ(first->size(), 256 * 160) << "1280 × 800 at 256 wide";
    const auto grey = [&](const QByteArray& glance, QPoint onScreen) {
        return int(std::uint8_t(glance[onScreen.y() / 5 * 256 + onScreen.x() / 5]));
    };
    for (const Block& block : blocks)
        EXPECT_NEAR(grey(*first, block.area.center()), qGray(block.colour), 2);
    EXPECT_NEAR(grey(*first, QPoint(800, 200)), qGray(rootGrey), 2);

    const std::optional<QByteArray> same = await(capture->glance());
    ASSERT_TRUE(same);
    EXPECT_EQ(ScreenCapture::changed(*first, *same), 0);

    // Another window of 100 × 60 appears: 0.6 % of the screen.
    other->show(QRect(700, 100, 100, 60), 0xffffff);
    const std::optional<QByteArray> changed = await(capture->glance());
    ASSERT_TRUE(changed);
    EXPECT_GT(ScreenCapture::changed(*first, *changed), 0.004);
    EXPECT_LT(ScreenCapture::changed(*first, *changed), 0.01);
}

// A window of ours: one colour, painted by Qt on the test's own X connection, so it carries
// this process's _NET_WM_PID.
class OwnWindow : public QRasterWindow {
public:
    OwnWindow(const QRect& area, QColor colour) : colour(colour) {
        setFlag(Qt::FramelessWindowHint);
        setGeometry(area);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(0, 0), size()), colour);
    }

private:
    QColor colour;
};

constexpr QRgb ownMagenta = 0xff00ff;

// Also run under a window manager (ScreenCaptureManagedOnXvfb): our window is then inside
// a frame of the manager's, which goes with it. Our window is spared the redirection, as the
// program's are: the server draws it straight on screen, and the picture is the same.
TEST_P(CaptureOnXvfb, OurOwnWindowsNeverShowButWhatIsBelowThemDoes) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const std::unique_ptr<QObject> spared = X11ScreenGrabber::spareOwnWindows(grabber);
    ASSERT_TRUE(spared);
    other->movePointer(onRoot);
    // Over the green block's right edge and the bare desktop beside it.
    OwnWindow window(QRect(520, 150, 160, 60), QColor::fromRgb(ownMagenta));
    window.show();
    X11ScreenGrabber everything(displayName, GetParam(), X11ScreenGrabber::View::contents);
    // Where it ended up (a window manager may move it down by its title bar), once drawn.
    ASSERT_TRUE(test::waitUntil([&] {
        const QRect placed = window.geometry();
        return window.isExposed() &&
               everything.grab(placed).pixel(10, 10) == (0xff000000 | ownMagenta);
    })) << "our window is on the screen";
    const QRect ours = window.geometry();
    const QPoint onGreenBelow = ours.topLeft() + QPoint(20, 30);
    const QPoint onDesktopBelow = ours.topLeft() + QPoint(140, 50);
    ASSERT_TRUE(blocks[1].area.contains(onGreenBelow));
    // Another program's window over part of ours stays in the picture.
    const QRect above(ours.x() + 120, ours.y() + 10, 30, 30);
    other->show(above, 0xffffff);
    const test::XLook look(displayName);
    EXPECT_TRUE(
        test::waitUntil([&] { return !look.keptOffScreen(std::uint32_t(window.winId())); }));

    for (const double width : {1600.0, 640.0}) {
        SCOPED_TRACE(width);
        const ScreenFrame frame = shoot(width);
        const QImage image = decoded(frame);
        ASSERT_FALSE(image.isNull());
        image.save(
            test::outputPath(QStringLiteral("capture-without-own-window-%1.png").arg(int(width))));
        const double scale = frame.scale;
        const auto at = [&](QPoint onScreen) {
            return image.pixelColor((QPointF(onScreen) / scale).toPoint());
        };
        EXPECT_TRUE(near(at(onGreenBelow), 0x20c040, 16)) << "the green block below ours";
        EXPECT_TRUE(near(at(onDesktopBelow), rootGrey, 16)) << "the wallpaper below ours";
        EXPECT_TRUE(near(at(above.center()), 0xffffff, 16)) << "the other program's window above";
        const QRect inShot((QRectF(ours).topLeft() / scale).toPoint(),
                           (QSizeF(ours.size()) / scale).toSize());
        EXPECT_EQ(unlike(image, inShot, ownMagenta), inShot.width() * inShot.height())
            << "no pixel of ours";
    }
    // The glances that decide whether the screen is still don't see it either.
    const std::optional<QByteArray> glance = await(capture->glance());
    ASSERT_TRUE(glance);
    const auto grey = [&](QPoint onScreen) {
        return int(std::uint8_t((*glance)[onScreen.y() / 5 * 256 + onScreen.x() / 5]));
    };
    EXPECT_NEAR(grey(onGreenBelow), qGray(0x20c040), 2);
    EXPECT_NEAR(grey(onDesktopBelow), qGray(rootGrey), 2);
}

// A window spared while a grabber is connected is taken out at once; one spared before a
// grabber connects is taken out as it connects, and again after a refresh. The server keeps a
// window redirected while any client redirects it, so each grabber must let it go.
TEST_P(CaptureOnXvfb, AWindowIsSparedWhetherTheGrabberIsConnectedOrNot) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    other->movePointer(onRoot);
    OwnWindow window(QRect(520, 150, 160, 60), QColor::fromRgb(ownMagenta));
    window.show();
    ASSERT_TRUE(test::waitUntil([&] { return window.isExposed(); }));
    const auto id = std::uint32_t(window.winId());
    const test::XLook look(displayName);
    shoot(1600);
    ASSERT_TRUE(look.keptOffScreen(id)) << "redirected with every other window";
    grabber->spare(id);
    // Not waited for by spare(): it reaches the server on its own connection.
    EXPECT_TRUE(test::waitUntil([&] { return !look.keptOffScreen(id); }));

    const auto late = std::make_shared<X11ScreenGrabber>(displayName, GetParam());
    late->spare(id);
    late->prepare();
    EXPECT_FALSE(look.keptOffScreen(id));
    late->refresh();
    late->prepare();
    EXPECT_FALSE(look.keptOffScreen(id)) << "after a refresh";
    const auto another = std::uint32_t(other->show(QRect(900, 600, 40, 40), 0x808080));
    EXPECT_TRUE(look.keptOffScreen(another)) << "another program's window stays in";

    // Its screenshots still leave ours out.
    ScreenCapture capture(std::nullopt, late);
    const std::optional<ScreenFrame> frame = await(capture.capture(1600));
    ASSERT_TRUE(frame);
    const QImage image = decoded(*frame);
    EXPECT_FALSE(near(image.pixelColor(window.geometry().center()), ownMagenta, 16));
}

// A window of ours in the set the agent is meant to see stays in its screenshots, framed by a
// window manager or not; out of the set again, it is left out again.
TEST_P(CaptureOnXvfb, AWindowOfOursInTheVisibleSetStaysInThePicture) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    other->movePointer(onRoot);
    OwnWindow window(QRect(520, 150, 160, 60), QColor::fromRgb(ownMagenta));
    window.show();
    X11ScreenGrabber everything(displayName, GetParam(), X11ScreenGrabber::View::contents);
    ASSERT_TRUE(test::waitUntil([&] {
        return window.isExposed() &&
               everything.grab(window.geometry()).pixel(10, 10) == (0xff000000 | ownMagenta);
    }));
    const QPoint middle = window.geometry().center();
    const auto shown = [&] {
        const ScreenFrame frame = shoot(1600);
        const QImage image = decoded(frame);
        return near(image.pixelColor((QPointF(middle) / frame.scale).toPoint()), ownMagenta, 16);
    };
    const auto id = std::uint32_t(window.winId());
    {
        std::lock_guard guard(AgentVisibleWindows::lock());
        AgentVisibleWindows::ids().insert(id);
    }
    const bool whileInTheSet = shown();
    {
        std::lock_guard guard(AgentVisibleWindows::lock());
        AgentVisibleWindows::ids().remove(id);
    }
    EXPECT_TRUE(whileInTheSet);
    EXPECT_FALSE(shown());
}

INSTANTIATE_TEST_SUITE_P(Transfers, CaptureOnXvfb,
                         ::testing::Values(Transfer::sharedMemory, Transfer::socket),
                         [](const ::testing::TestParamInfo<Transfer>& info) {
                             return info.param == Transfer::sharedMemory ? "SharedMemory"
                                                                         : "Socket";
                         });

} // namespace

// The desktop's window system on a real X server split into two monitors: the screens, input
// and bounding shapes that another client's clicks and a grab of the root see, the compositor's
// selection, and the keyboard taken and handed back. Runs only inside tests/support/with-xvfb
// and with-two-monitors with QT_QPA_PLATFORM=xcb (CTest: X11WindowSystemOnXvfb).
#include "platform/PostedEventLedger.h"
#include "platform/WindowSystem.h"
#include "platform/X11InputPoster.h"
#include "platform/X11ScreenGrabber.h"
#include "support/EventLoop.h"
#include "support/XWindows.h"

#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>

#include <gtest/gtest.h>

namespace ixo {
namespace {

const QColor desktopColour(0x33, 0x66, 0x99);
const QColor red(0xd0, 0x20, 0x20);

// One of our windows outside the window manager's care: one colour, counting the presses.
class Painted : public QRasterWindow {
public:
    explicit Painted(const QRect& area) {
        setFlags(Qt::FramelessWindowHint | Qt::BypassWindowManagerHint | Qt::WindowStaysOnTopHint);
        setGeometry(area);
    }
    int presses = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRect(QPoint(0, 0), size()), red);
    }
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

class WindowSystemOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (const QString why = test::whyNoXvfbWindows(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        windows = makeDesktopWindowSystem();
        ASSERT_TRUE(windows);
        below = std::make_unique<test::XRecordingWindow>(QRect(0, 0, 1280, 800), desktopColour,
                                                         display);
        ASSERT_TRUE(test::waitUntil([&] { return below->viewable(); }));
    }

    void showOurs() {
        ours = std::make_unique<Painted>(area);
        ours->show();
        windows->raise(*ours);
        ASSERT_TRUE(test::waitUntil([&] { return ours->isExposed(); }));
    }
    std::uint32_t id() const { return std::uint32_t(ours->winId()); }
    void click(QPoint at) {
        poster.button(InputPoster::leftButton, true, at, {});
        poster.button(InputPoster::leftButton, false, at, {});
    }
    // Waits for the next press to arrive, ours or the window's below.
    bool pressed(int oursBefore, int belowBefore) {
        return test::waitUntil([&] {
            below->poll();
            return ours->presses > oursBefore || below->presses.size() > belowBefore;
        });
    }
    QColor pixel(QPoint at) {
        return X11ScreenGrabber(display, X11ScreenGrabber::Transfer::sharedMemory,
                                X11ScreenGrabber::View::contents)
            .grab(QRect(at, QSize(1, 1)))
            .pixelColor(0, 0);
    }

    const QByteArray display = qgetenv("IXO_XVFB_DISPLAY");
    const QRect area{100, 100, 200, 200};
    std::shared_ptr<WindowSystem> windows;
    X11InputPoster poster{std::make_shared<PostedEventLedger>(), display};
    test::XLook look{display};
    std::unique_ptr<test::XRecordingWindow> below;
    std::unique_ptr<Painted> ours;
};

TEST_F(WindowSystemOnXvfb, ScreensAreTheMonitorsPrimaryFirst) {
    const QList<ScreenRecord> screens = windows->screens();
    ASSERT_EQ(screens.size(), 2) << "needs tests/support/with-two-monitors";
    EXPECT_EQ(screens[0].name, QStringLiteral("LEFT"));
    EXPECT_EQ(screens[0].geometry, QRectF(0, 0, 640, 800));
    EXPECT_EQ(screens[1].name, QStringLiteral("RIGHT"));
    EXPECT_EQ(screens[1].geometry, QRectF(640, 0, 640, 800));
    EXPECT_EQ(screens[1].available, screens[1].geometry) << "no window manager, no panels";
    EXPECT_FALSE(screens[0].auxiliaryTopLeft || screens[0].auxiliaryTopRight);
    EXPECT_EQ(screens[0].safeAreaTop, 0);

    poster.move(QPointF(1000, 333), {});
    EXPECT_TRUE(test::waitUntil([&] { return windows->pointer() == QPointF(1000, 333); }));
}

TEST_F(WindowSystemOnXvfb, ClicksReachTheWindowOnlyInsideItsInputRegion) {
    showOurs();
    if (HasFatalFailure()) return;
    windows->setInputRegion(*ours, QRegion(50, 50, 50, 50));
    ASSERT_TRUE(test::waitUntil([&] { return look.inputShape(id()) == QRegion(50, 50, 50, 50); }));

    click(area.topLeft() + QPoint(75, 75));
    ASSERT_TRUE(pressed(0, 0));
    EXPECT_EQ(ours->presses, 1) << "inside the region";
    click(area.topLeft() + QPoint(120, 75));
    ASSERT_TRUE(pressed(1, 0));
    EXPECT_EQ(below->presses.size(), 1) << "outside it, though on the window";
    EXPECT_EQ(below->presses.last(), area.topLeft() + QPoint(120, 75));

    windows->setInputRegion(*ours, QRegion());
    ASSERT_TRUE(test::waitUntil([&] { return look.inputShape(id()).isEmpty(); }));
    click(area.topLeft() + QPoint(75, 75));
    ASSERT_TRUE(pressed(1, 1));
    EXPECT_EQ(below->presses.size(), 2) << "an empty region passes every click";
    EXPECT_EQ(ours->presses, 1);
}

TEST_F(WindowSystemOnXvfb, OnlyTheBoundingShapeIsDrawn) {
    showOurs();
    if (HasFatalFailure()) return;
    const QPoint inShape = area.topLeft() + QPoint(10, 10);
    const QPoint outside = area.topLeft() + QPoint(150, 150);
    ASSERT_TRUE(test::waitUntil([&] { return pixel(outside) == red; }));

    windows->setBoundingShape(*ours, QRegion(0, 0, 100, 100));
    EXPECT_TRUE(test::waitUntil([&] { return pixel(outside) == desktopColour; }));
    EXPECT_EQ(pixel(inShape), red);

    windows->setBoundingShape(*ours, QRegion());
    EXPECT_TRUE(test::waitUntil([&] { return pixel(inShape) == desktopColour; }))
        << "nothing drawn";

    windows->setBoundingShape(*ours, std::nullopt);
    EXPECT_TRUE(test::waitUntil([&] { return pixel(outside) == red; })) << "the whole window";
}

TEST_F(WindowSystemOnXvfb, ACompositorIsTheOwnerOfItsSelection) {
    EXPECT_FALSE(windows->compositing());
    look.ownCompositorSelection(true);
    EXPECT_TRUE(windows->compositing());
    look.ownCompositorSelection(false);
    EXPECT_FALSE(windows->compositing());
}

TEST_F(WindowSystemOnXvfb, TheKeyboardGoesBackToTheWindowThatHadIt) {
    below->focus();
    ASSERT_EQ(look.focus(), below->id());
    showOurs();
    if (HasFatalFailure()) return;
    windows->takeFocus(*ours);
    ASSERT_TRUE(test::waitUntil([&] { return windows->holdsFocus(*ours); }));
    EXPECT_EQ(look.focus(), id());

    // Another window of ours takes it over (a rebuilt panel): still back to the first.
    Painted second(QRect(400, 100, 100, 100));
    second.show();
    ASSERT_TRUE(test::waitUntil([&] { return second.isExposed(); }));
    windows->takeFocus(second);
    ASSERT_TRUE(test::waitUntil([&] { return windows->holdsFocus(second); }));
    ours.reset();

    windows->giveFocusBack();
    EXPECT_TRUE(test::waitUntil([&] { return look.focus() == below->id(); }));
    EXPECT_FALSE(windows->holdsFocus(second));
}

} // namespace
} // namespace ixo

// The island tests' view of a real X server (CTest: X11ClickTargetOnXvfb, inside
// tests/support/with-xvfb): the target counts the left presses that reach it and no others, the
// server names the window a point falls in through input shapes, reads input shapes back, and
// tells a keyboard grab of another client from a free keyboard.
#include "platform/X11ClickTarget.h"
#include "platform/X11InputPoster.h"
#include "support/EventLoop.h"

#include <QByteArray>

#include <gtest/gtest.h>

// After every Qt and GoogleTest header: Xlib's macros would break them.
#include <X11/XF86keysym.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

using namespace ixo;

namespace {

// Another client: a window of its own and, when asked, the keyboard.
class OtherClient {
public:
    explicit OtherClient(const QByteArray& name) : display(XOpenDisplay(name.constData())) {}
    ~OtherClient() {
        if (display) XCloseDisplay(display);
    }
    // A mapped override-redirect window over `area` that takes no clicks at all.
    Window clickThrough(const QRect& area) {
        XSetWindowAttributes attributes;
        attributes.override_redirect = True;
        const Window window =
            XCreateWindow(display, DefaultRootWindow(display), area.x(), area.y(),
                          unsigned(area.width()), unsigned(area.height()), 0, CopyFromParent,
                          InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
        XShapeCombineRectangles(display, window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
        XMapRaised(display, window);
        XSync(display, False);
        return window;
    }
    bool grabKeyboard() {
        const int result = XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync,
                                         GrabModeAsync, CurrentTime);
        XSync(display, False);
        return result == GrabSuccess;
    }
    void ungrabKeyboard() {
        XUngrabKeyboard(display, CurrentTime);
        XSync(display, False);
    }

    Display* display;
};

class ClickTargetOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (display.isEmpty()) GTEST_SKIP() << "needs tests/support/with-xvfb";
        target = X11ClickTarget::open(display);
        ASSERT_TRUE(target) << "needs Qt on its xcb platform";
        ASSERT_NE(other.display, nullptr);
    }
    void click(QPointF at) {
        hand.button(InputPoster::leftButton, true, at, {});
        hand.button(InputPoster::leftButton, false, at, {});
        hand.button(InputPoster::rightButton, true, at, {});
        hand.button(InputPoster::rightButton, false, at, {});
    }

    const QByteArray display = qgetenv("IXO_XVFB_DISPLAY");
    std::unique_ptr<X11ClickTarget> target;
    OtherClient other{display};
    X11InputPoster hand{nullptr, display};
};

TEST_F(ClickTargetOnXvfb, CountsTheLeftPressesThatReachItThroughAWindowThatTakesNoClicks) {
    ASSERT_TRUE(target->show(QRect(100, 100, 300, 200), QColor(0x30, 0xB0, 0xC7)));
    EXPECT_EQ(target->topWindowAt(QPointF(200, 200)), target->id());
    EXPECT_EQ(target->topWindowAt(QPointF(20, 20)), 0u) << "the root: no window there";
    EXPECT_EQ(target->inputShape(target->id()), QRegion(0, 0, 300, 200));

    const Window cover = other.clickThrough(QRect(150, 150, 100, 50));
    EXPECT_EQ(target->inputShape(std::uint32_t(cover)), QRegion());
    EXPECT_EQ(target->topWindowAt(QPointF(160, 160)), target->id()) << "clicks pass the cover";

    click(QPointF(160, 160));
    EXPECT_TRUE(test::waitUntil([&] { return target->presses() == 1; }))
        << "one left press, the right one not counted: " << target->presses();
    click(QPointF(20, 20));
    EXPECT_FALSE(test::waitUntil([&] { return target->presses() != 1; }, 300));

    target->hide();
    EXPECT_EQ(target->id(), 0u);
    EXPECT_EQ(target->inputShape(std::uint32_t(cover)), QRegion()) << "still readable";
    EXPECT_EQ(target->inputShape(0x1fffffff), std::nullopt) << "no such window";
}

TEST_F(ClickTargetOnXvfb, TellsAnotherClientsKeyboardGrabAndTheLayoutsKeys) {
    EXPECT_FALSE(target->keyboardGrabbedElsewhere());
    ASSERT_TRUE(other.grabKeyboard());
    EXPECT_TRUE(target->keyboardGrabbedElsewhere());
    other.ungrabKeyboard();
    EXPECT_FALSE(target->keyboardGrabbedElsewhere()) << "its own look let go again";
    EXPECT_TRUE(other.grabKeyboard()) << "and left the keyboard free";
    other.ungrabKeyboard();

    EXPECT_TRUE(target->hasKey(XK_a));
    EXPECT_TRUE(target->hasKey(XF86XK_Launch5));
    EXPECT_FALSE(target->hasKey(XK_F19)) << "a bare X server's layout stops at F12";
}

} // namespace

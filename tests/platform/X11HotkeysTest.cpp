// Hot keys on a real X server. The HotkeysOnXvfb suite runs only inside tests/support/with-xvfb
// (CTest: X11HotkeysOnXvfb); a second X client posts keys with XTest, as another program or
// the user's remote desktop would, and as our own input poster will.
#include "app/HotkeyMonitor.h"
#include "platform/PostedEventLedger.h"
#include "platform/X11KeyEventSource.h"
#include "support/EventLoop.h"

#include <QByteArray>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

// After every Qt and GoogleTest header: Xlib's macros would break them.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace ixo;

namespace {

// Protocol errors on the test's own client, which Xlib would otherwise end the process for.
int lastXError = 0;
int recordXError(Display*, XErrorEvent* error) {
    lastXError = error->error_code;
    return 0;
}

// A second X client: another program on the same desktop.
class OtherClient {
public:
    explicit OtherClient(const QByteArray& display) : display(XOpenDisplay(display.constData())) {}
    ~OtherClient() {
        if (display) XCloseDisplay(display);
    }
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;

    bool isOpen() const { return display != nullptr; }

    unsigned int code(KeySym keysym) const { return XKeysymToKeycode(display, keysym); }

    // Posts a key through XTest. With a ledger, records it first, as our own poster does.
    void post(KeySym keysym, bool press, PostedEventLedger* ledger = nullptr) {
        if (ledger)
            ledger->record(press ? PostedEventLedger::Kind::keyPress
                                 : PostedEventLedger::Kind::keyRelease,
                           code(keysym));
        XTestFakeKeyEvent(display, code(keysym), press ? True : False, CurrentTime);
        XFlush(display);
    }
    void tap(KeySym keysym, PostedEventLedger* ledger = nullptr) {
        post(keysym, true, ledger);
        post(keysym, false, ledger);
    }

    // Whether this client may passively grab Control+Alt+Space (released again at once).
    bool canGrabControlAltSpace() {
        const KeyCode space = code(XK_space);
        const Window root = DefaultRootWindow(display);
        XSync(display, False);
        const auto previous = XSetErrorHandler(recordXError);
        lastXError = 0;
        XGrabKey(display, space, ControlMask | Mod1Mask, root, False, GrabModeAsync, GrabModeAsync);
        XSync(display, False);
        const bool granted = lastXError == 0;
        if (granted) XUngrabKey(display, space, ControlMask | Mod1Mask, root);
        XSync(display, False);
        XSetErrorHandler(previous);
        return granted;
    }

    void holdControlAltSpace() {
        XGrabKey(display, code(XK_space), ControlMask | Mod1Mask, DefaultRootWindow(display), False,
                 GrabModeAsync, GrabModeAsync);
        XSync(display, False);
    }

    // A focused window of this client that collects the key presses it receives.
    void openFocusedWindow() {
        const Window root = DefaultRootWindow(display);
        window = XCreateSimpleWindow(display, root, 0, 0, 200, 100, 0, 0, 0);
        XSelectInput(display, window, KeyPressMask);
        XMapWindow(display, window);
        XSync(display, False); // no window manager: mapped once the server has the request
        const auto previous = XSetErrorHandler(recordXError);
        lastXError = 0;
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XSync(display, False);
        XSetErrorHandler(previous);
        focused = lastXError == 0;
    }
    bool hasFocusedWindow() const { return focused; }
    bool windowReceived(KeySym keysym) {
        XEvent event;
        while (XCheckWindowEvent(display, window, KeyPressMask, &event))
            if (event.xkey.keycode == code(keysym)) receivedKey = true;
        return receivedKey;
    }

private:
    Display* display;
    Window window = 0;
    bool focused = false;
    bool receivedKey = false;
};

class HotkeysOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        displayName = qgetenv("IXO_XVFB_DISPLAY");
        if (displayName.isEmpty() || qgetenv("DISPLAY") != displayName)
            GTEST_SKIP() << "posts real key events: runs only inside tests/support/with-xvfb";
        source = std::make_shared<X11KeyEventSource>(displayName);
        ASSERT_TRUE(source->isAvailable()) << source->unavailableReason().toStdString();
        other = std::make_unique<OtherClient>(displayName);
        ASSERT_TRUE(other->isOpen());
        monitor = std::make_unique<HotkeyMonitor>(source, ledger);
        monitor->onTap = [this] { ++taps; };
        monitor->onTrigger = [this] { ++triggers; };
        monitor->onEscape = [this] { ++escapes; };
    }

    // Real events from another process's point of view: a generous bound, never a sleep.
    static bool arrives(const std::function<bool()>& done) { return test::waitUntil(done, 10000); }

    QByteArray displayName;
    std::shared_ptr<PostedEventLedger> ledger = std::make_shared<PostedEventLedger>();
    std::shared_ptr<X11KeyEventSource> source;
    std::unique_ptr<OtherClient> other;
    std::unique_ptr<HotkeyMonitor> monitor;
    int taps = 0, triggers = 0, escapes = 0;
};

TEST_F(HotkeysOnXvfb, DoubleTapPostedByAnotherClientTriggers) {
    monitor->start(false);
    ASSERT_TRUE(monitor->isWatching());
    other->tap(XK_Shift_L);
    other->tap(XK_Shift_R);
    ASSERT_TRUE(arrives([&] { return triggers == 1; }));
    EXPECT_EQ(taps, 1);
}

TEST_F(HotkeysOnXvfb, OwnPostedDoubleTapIsIgnored) {
    monitor->start(false);
    other->tap(XK_Shift_L, ledger.get());
    other->tap(XK_Shift_L, ledger.get());
    // Events arrive in order: once this Escape (not ours) is seen, so were our taps.
    other->tap(XK_Escape);
    ASSERT_TRUE(arrives([&] { return escapes == 1; }));
    EXPECT_EQ(taps, 0);
    EXPECT_EQ(triggers, 0);

    // Nothing of ours is left to swallow the user's next double tap.
    other->tap(XK_Shift_L);
    other->tap(XK_Shift_L);
    ASSERT_TRUE(arrives([&] { return triggers == 1; }));
}

TEST_F(HotkeysOnXvfb, EscapeIsReportedAndStillReachesTheFocusedWindow) {
    other->openFocusedWindow();
    ASSERT_TRUE(other->hasFocusedWindow());
    monitor->start(false);
    other->tap(XK_Escape);
    ASSERT_TRUE(arrives([&] { return escapes == 1 && other->windowReceived(XK_Escape); }));
}

TEST_F(HotkeysOnXvfb, FallbackHotkeyTriggersAndIsFreedByStop) {
    monitor->start(true);
    ASSERT_TRUE(monitor->hasFallbackHotkey());
    EXPECT_FALSE(other->canGrabControlAltSpace());

    // Num Lock on: the lock variants of the grab still catch the combination.
    other->tap(XK_Num_Lock);
    other->post(XK_Control_L, true);
    other->post(XK_Alt_L, true);
    other->tap(XK_space);
    other->post(XK_Alt_L, false);
    other->post(XK_Control_L, false);
    other->tap(XK_Num_Lock);
    ASSERT_TRUE(arrives([&] { return triggers == 1; }));

    monitor->stop();
    EXPECT_TRUE(other->canGrabControlAltSpace());
}

TEST_F(HotkeysOnXvfb, CombinationHeldByAnotherProgramLeavesTheDoubleTap) {
    other->holdControlAltSpace();
    monitor->start(true);
    EXPECT_FALSE(monitor->hasFallbackHotkey());
    ASSERT_TRUE(monitor->isWatching());
    other->tap(XK_Shift_L);
    other->tap(XK_Shift_L);
    ASSERT_TRUE(arrives([&] { return triggers == 1; }));
}

// Xlib ends the process when a connection breaks, unless told otherwise.
TEST_F(HotkeysOnXvfb, ServerGoneLeavesTheSourceUnavailable) {
    QProcess server;
    server.setProgram(QStringLiteral("Xvfb"));
    server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"),
                         QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    server.start();
    ASSERT_TRUE(arrives([&] { return server.canReadLine(); })) << "the second Xvfb did not start";
    const QByteArray name = ":" + server.readLine().trimmed();

    auto doomed = std::make_shared<X11KeyEventSource>(name);
    ASSERT_TRUE(doomed->isAvailable()) << doomed->unavailableReason().toStdString();
    HotkeyMonitor watching(doomed, ledger);
    watching.start(true);
    ASSERT_TRUE(watching.isWatching());

    server.kill();
    server.waitForFinished(10000);
    ASSERT_TRUE(arrives([&] { return !doomed->isAvailable(); }));
    EXPECT_FALSE(doomed->unavailableReason().isEmpty());
    watching.start(true); // turns itself off, no crash
    EXPECT_FALSE(watching.isWatching());
    watching.stop();
}

TEST(X11HotkeySource, WithoutADisplayItIsUnavailable) {
    auto source = std::make_shared<X11KeyEventSource>(QByteArray(":65000"));
    EXPECT_FALSE(source->isAvailable());
    EXPECT_FALSE(source->unavailableReason().isEmpty());
    EXPECT_EQ(source->watch([](const KeyEvent&) {}), nullptr);
    EXPECT_EQ(source->registerHotkey(Key::space, Modifier::control, [] {}), nullptr);

    HotkeyMonitor monitor(source);
    monitor.start(true);
    EXPECT_FALSE(monitor.isWatching());
    EXPECT_FALSE(monitor.hasFallbackHotkey());

    // Tests run on the offscreen platform, which has no keyboard to watch.
    EXPECT_EQ(makeDesktopKeyEventSource(), nullptr);
}

} // namespace

// The desktop's mouse and keyboard on a real X server. The InputWatchOnXvfb suite runs only
// inside tests/support/with-xvfb (CTest: X11InputWatchOnXvfb); a second X client posts input
// with XTest, as another program would, and as our own input poster does after writing each
// event into the ledger.
#include "base/Clock.h"
#include "platform/PostedEventLedger.h"
#include "platform/X11InputWatch.h"
#include "support/EventLoop.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// After every Qt and GoogleTest header: Xlib's macros would break them.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace ixo;

namespace {

// A second X client: another program on the same desktop. With a ledger it records each
// event first, as our own poster does.
class Poster {
public:
    explicit Poster(const QByteArray& display) : display(XOpenDisplay(display.constData())) {}
    ~Poster() {
        if (display) XCloseDisplay(display);
    }
    Poster(const Poster&) = delete;
    Poster& operator=(const Poster&) = delete;

    bool isOpen() const { return display != nullptr; }

    void moveTo(int x, int y, PostedEventLedger* ledger = nullptr) {
        if (ledger) ledger->record(PostedEventLedger::Kind::pointerMotion, 0);
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XSync(display, False); // the server has made the events before we go on
    }
    void button(unsigned int number, bool press, PostedEventLedger* ledger = nullptr) {
        if (ledger)
            ledger->record(press ? PostedEventLedger::Kind::buttonPress
                                 : PostedEventLedger::Kind::buttonRelease,
                           number);
        XTestFakeButtonEvent(display, number, press ? True : False, CurrentTime);
        XSync(display, False); // the server has made the events before we go on
    }
    // A key of the display's keymap going down or up; false when the keymap has no such key.
    bool key(KeySym keysym, bool press) {
        const unsigned int code = XKeysymToKeycode(display, keysym);
        if (!code) return false;
        XTestFakeKeyEvent(display, code, press ? True : False, CurrentTime);
        XSync(display, False);
        return true;
    }
    // Down and up, the server holding this client's requests `delayMs` first: XSync returns
    // once it has made them.
    void tapAfter(KeySym keysym, unsigned long delayMs) {
        const unsigned int code = XKeysymToKeycode(display, keysym);
        XTestFakeKeyEvent(display, code, True, delayMs);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XSync(display, False);
    }
    void tap(KeySym keysym, PostedEventLedger* ledger = nullptr) {
        const unsigned int code = XKeysymToKeycode(display, keysym);
        if (ledger) ledger->record(PostedEventLedger::Kind::keyPress, code);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        if (ledger) ledger->record(PostedEventLedger::Kind::keyRelease, code);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XSync(display, False); // the server has made the events before we go on
    }

private:
    Display* display;
};

class InputWatchOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        displayName = qgetenv("IXO_XVFB_DISPLAY");
        if (displayName.isEmpty() || qgetenv("DISPLAY") != displayName)
            GTEST_SKIP() << "posts real input: runs only inside tests/support/with-xvfb";
        poster = std::make_unique<Poster>(displayName);
        ASSERT_TRUE(poster->isOpen());
        watch = std::make_unique<X11InputWatch>(ledger, displayName);
        ASSERT_TRUE(watch->start([this](const InputEvent& event) { seen.push_back(event); }))
            << watch->unavailableReason().toStdString();
    }

    // Real events from another process: a generous bound, never a sleep. Raw events carry no
    // position, so each step waits for its event before the pointer moves on.
    bool arrives(InputEvent::Kind kind) {
        const std::size_t before = seen.size();
        return test::waitUntil(
            [&] {
                for (std::size_t i = before; i < seen.size(); ++i)
                    if (seen[i].kind == kind) return true;
                return false;
            },
            10000);
    }
    const InputEvent* last(InputEvent::Kind kind) const {
        for (auto it = seen.rbegin(); it != seen.rend(); ++it)
            if (it->kind == kind) return &*it;
        return nullptr;
    }
    int countOf(InputEvent::Kind kind) const {
        int n = 0;
        for (const InputEvent& event : seen)
            n += event.kind == kind;
        return n;
    }

    QByteArray displayName;
    std::shared_ptr<PostedEventLedger> ledger = std::make_shared<PostedEventLedger>();
    std::unique_ptr<Poster> poster;
    std::unique_ptr<X11InputWatch> watch;
    std::vector<InputEvent> seen;
};

TEST_F(InputWatchOnXvfb, AnotherProgramsInputIsReportedByKindAndPlaceAsScripted) {
    poster->moveTo(40, 50);
    ASSERT_TRUE(arrives(InputEvent::Kind::mouseMoved));
    EXPECT_EQ(last(InputEvent::Kind::mouseMoved)->location, QPointF(40, 50));

    poster->button(1, true);
    ASSERT_TRUE(arrives(InputEvent::Kind::mouseDown));
    EXPECT_EQ(last(InputEvent::Kind::mouseDown)->location, QPointF(40, 50));
    EXPECT_EQ(last(InputEvent::Kind::mouseDown)->button, 1);

    poster->moveTo(60, 70);
    ASSERT_TRUE(arrives(InputEvent::Kind::mouseDragged));
    EXPECT_EQ(last(InputEvent::Kind::mouseDragged)->location, QPointF(60, 70));

    poster->button(1, false);
    poster->moveTo(80, 90);
    ASSERT_TRUE(arrives(InputEvent::Kind::mouseMoved));
    EXPECT_EQ(last(InputEvent::Kind::mouseMoved)->location, QPointF(80, 90));

    for (const unsigned int wheel : {4u, 5u, 6u, 7u}) {
        poster->button(wheel, true);
        poster->button(wheel, false);
        ASSERT_TRUE(arrives(InputEvent::Kind::scroll)) << wheel;
    }

    poster->tap(XK_a);
    ASSERT_TRUE(arrives(InputEvent::Kind::keyDown));
    EXPECT_EQ(last(InputEvent::Kind::keyDown)->key, Key::other);
    poster->tap(XK_Escape);
    ASSERT_TRUE(arrives(InputEvent::Kind::keyDown));
    EXPECT_EQ(last(InputEvent::Kind::keyDown)->key, Key::escape);

    // Releases are not reported; the wheel's buttons are no clicks.
    EXPECT_EQ(countOf(InputEvent::Kind::mouseDown), 1);
    EXPECT_EQ(countOf(InputEvent::Kind::scroll), 4);
    EXPECT_EQ(countOf(InputEvent::Kind::keyDown), 2);
    for (const InputEvent& event : seen) {
        EXPECT_TRUE(event.scripted);
        EXPECT_FALSE(event.ours);
    }
}

// Keys are read against the server's keyboard layout and state: the text they type, the
// modifiers held when they went down, the keys told apart by name, and the key's own name.
TEST_F(InputWatchOnXvfb, KeysCarryTheirTextModifiersAndNames) {
    using Named = InputEvent::Named;
    struct Case {
        std::vector<KeySym> held;
        KeySym key;
        QString text;
        Modifiers modifiers;
        Named named;
        QString label;
    };
    const Case cases[] = {
        {{}, XK_a, QStringLiteral("a"), {}, Named::none, QStringLiteral("a")},
        {{XK_Shift_L},
         XK_a,
         QStringLiteral("A"),
         Modifier::shift,
         Named::none,
         QStringLiteral("a")},
        {{}, XK_2, QStringLiteral("2"), {}, Named::none, QStringLiteral("2")},
        {{XK_Control_L}, XK_s, {}, Modifier::control, Named::none, QStringLiteral("s")},
        {{XK_Control_L, XK_Alt_L},
         XK_space,
         {},
         Modifier::control | Modifier::option,
         Named::none,
         QStringLiteral("Space")},
        {{XK_Super_L},
         XK_e,
         QStringLiteral("e"),
         Modifier::command,
         Named::none,
         QStringLiteral("e")},
        {{}, XK_space, QStringLiteral(" "), {}, Named::none, QStringLiteral("Space")},
        {{}, XK_Return, {}, {}, Named::enter, QStringLiteral("Return")},
        {{}, XK_KP_Enter, {}, {}, Named::enter, QStringLiteral("KP_Enter")},
        {{XK_Shift_L}, XK_Tab, {}, Modifier::shift, Named::tab, QStringLiteral("Tab")},
        {{}, XK_BackSpace, {}, {}, Named::backspace, QStringLiteral("BackSpace")},
        {{}, XK_Escape, {}, {}, Named::escape, QStringLiteral("Escape")},
        {{}, XK_Left, {}, {}, Named::left, QStringLiteral("Left")},
        {{}, XK_Down, {}, {}, Named::down, QStringLiteral("Down")},
        {{}, XK_F5, {}, {}, Named::none, QStringLiteral("F5")},
    };
    for (const Case& c : cases) {
        const std::string what = c.label.toStdString() + " after " + std::to_string(c.held.size());
        const std::size_t before = seen.size();
        for (const KeySym modifier : c.held)
            ASSERT_TRUE(poster->key(modifier, true)) << what;
        ASSERT_TRUE(poster->key(c.key, true)) << what;
        ASSERT_TRUE(poster->key(c.key, false)) << what;
        for (auto it = c.held.rbegin(); it != c.held.rend(); ++it)
            poster->key(*it, false);
        ASSERT_TRUE(test::waitUntil(
            [&] {
                std::size_t keys = 0;
                for (std::size_t i = before; i < seen.size(); ++i)
                    keys += seen[i].kind == InputEvent::Kind::keyDown;
                return keys == c.held.size() + 1;
            },
            10000))
            << what;
        // The modifiers came first, each reported as what it is.
        std::vector<const InputEvent*> keys;
        for (std::size_t i = before; i < seen.size(); ++i)
            if (seen[i].kind == InputEvent::Kind::keyDown) keys.push_back(&seen[i]);
        for (std::size_t i = 0; i < c.held.size(); ++i)
            EXPECT_TRUE(isModifier(keys[i]->key)) << what;
        const InputEvent& event = *keys.back();
        EXPECT_EQ(event.text, c.text) << what;
        EXPECT_EQ(event.modifiers, c.modifiers) << what;
        EXPECT_EQ(event.named, c.named) << what;
        EXPECT_EQ(event.label, c.label) << what;
        EXPECT_FALSE(isModifier(event.key)) << what;
    }
}

// The main thread reads two keys only after both were made, 300 ms apart: each still says when
// the server took it in, on the program's clock.
TEST_F(InputWatchOnXvfb, KeysReadLateKeepTheTimeTheyArrived) {
    poster->moveTo(10, 10);
    ASSERT_TRUE(arrives(InputEvent::Kind::mouseMoved));
    const std::size_t before = seen.size();
    // Nothing is read while the poster waits for the server: the main thread stalls.
    poster->tap(XK_a);
    poster->tapAfter(XK_b, 300);
    const Clock::Duration stalledUntil = Clock::instance().monotonicNow();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            int keys = 0;
            for (std::size_t i = before; i < seen.size(); ++i)
                keys += seen[i].kind == InputEvent::Kind::keyDown;
            return keys == 2;
        },
        10000));
    std::vector<InputEvent> keys;
    for (std::size_t i = before; i < seen.size(); ++i)
        if (seen[i].kind == InputEvent::Kind::keyDown) keys.push_back(seen[i]);
    ASSERT_TRUE(keys[0].arrived && keys[1].arrived);
    // The first was made at least 300 ms before the poster was through.
    EXPECT_LE(*keys[0].arrived, stalledUntil - std::chrono::milliseconds(250));
    const auto apart =
        std::chrono::duration_cast<std::chrono::milliseconds>(*keys[1].arrived - *keys[0].arrived);
    EXPECT_GE(apart.count(), 290);
    EXPECT_LE(apart.count(), 2000);
}

TEST_F(InputWatchOnXvfb, InputRecordedInTheLedgerComesBackAsOurs) {
    poster->tap(XK_a, ledger.get());
    ASSERT_TRUE(arrives(InputEvent::Kind::keyDown));
    poster->moveTo(120, 130, ledger.get());
    ASSERT_TRUE(arrives(InputEvent::Kind::mouseMoved));
    poster->button(1, true, ledger.get());
    poster->button(1, false, ledger.get());
    ASSERT_TRUE(arrives(InputEvent::Kind::mouseDown));
    for (const InputEvent& event : seen) {
        EXPECT_TRUE(event.ours);
        EXPECT_FALSE(event.scripted);
    }
    EXPECT_EQ(last(InputEvent::Kind::mouseMoved)->location, QPointF(120, 130));

    // What was claimed cannot hide the next one of another program.
    poster->tap(XK_a);
    ASSERT_TRUE(arrives(InputEvent::Kind::keyDown));
    EXPECT_FALSE(last(InputEvent::Kind::keyDown)->ours);
    EXPECT_TRUE(last(InputEvent::Kind::keyDown)->scripted);
}

TEST_F(InputWatchOnXvfb, StopEndsTheReportsAndStartResumesThem) {
    watch->stop();
    poster->tap(XK_a);
    ASSERT_TRUE(watch->start([this](const InputEvent& event) { seen.push_back(event); }));
    poster->tap(XK_Escape);
    ASSERT_TRUE(arrives(InputEvent::Kind::keyDown));
    ASSERT_EQ(countOf(InputEvent::Kind::keyDown), 1);
    EXPECT_EQ(last(InputEvent::Kind::keyDown)->key, Key::escape);
}

TEST(X11InputWatch, WithoutADisplayStartFailsWithAReason) {
    X11InputWatch watch(nullptr, QByteArray(":65000"));
    EXPECT_FALSE(watch.start([](const InputEvent&) {}));
    EXPECT_FALSE(watch.unavailableReason().isEmpty());
    EXPECT_FALSE(watch.start([](const InputEvent&) {})) << "tries again, fails again";
    watch.stop();
    // Tests run on the offscreen platform, which has no mouse to watch.
    EXPECT_EQ(makeDesktopInputWatch(nullptr), nullptr);
}

} // namespace

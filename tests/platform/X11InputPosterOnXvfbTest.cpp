// Our own input poster on a real X server. The InputPosterOnXvfb suite runs only inside
// tests/support/with-xvfb (CTest: X11InputPosterOnXvfb): the events it posts must reach a
// window of a second X client (another application) as the keys and pointer moves asked for,
// characters the keyboard layout lacks included, and our own input watch must know them as
// ours. The computer controller acting through it must leave no key or button down on the
// server when an action fails.
#include "agent/ComputerController.h"
#include "base/AppPaths.h"
#include "platform/InputWatch.h"
#include "platform/PostedEventLedger.h"
#include "platform/X11InputPoster.h"
#include "platform/X11InputWatch.h"
#include "support/EventLoop.h"
#include "support/LogFolder.h"
#include "support/VirtualClock.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// After every Qt and GoogleTest header: Xlib's macros would break them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

using namespace ixo;
using Held = InputPoster::Modifier;

namespace {

// Another application: a window of its own that has the keyboard focus.
class Application {
public:
    struct Key {
        KeySym keysym;
        unsigned int state;
        unsigned int keycode;
    };

    explicit Application(const QByteArray& name) : display(XOpenDisplay(name.constData())) {
        if (!display) return;
        const int screen = DefaultScreen(display);
        window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 400, 300, 0, 0, 0);
        XSelectInput(display, window, KeyPressMask | StructureNotifyMask);
        XMapRaised(display, window);
        XEvent event;
        do
            XWindowEvent(display, window, StructureNotifyMask, &event);
        while (event.type != MapNotify);
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XSync(display, False);
    }
    ~Application() {
        if (display) XCloseDisplay(display);
    }
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    bool isOpen() const { return display != nullptr; }

    // Reads what arrived, as an application would: a key press is looked up in the layout
    // at once, with the modifiers it came with.
    void pump() {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
            if (event.type != KeyPress) continue;
            char text[16];
            KeySym keysym = NoSymbol;
            XLookupString(&event.xkey, text, sizeof text, &keysym, nullptr);
            // The modifiers pressed around a key are not what the test types.
            if (IsModifierKey(keysym)) continue;
            keys.push_back({keysym, event.xkey.state, event.xkey.keycode});
        }
    }
    bool receivedKeys(std::size_t count) {
        return test::waitUntil(
            [&] {
                pump();
                return keys.size() >= count;
            },
            10000);
    }

    QPoint pointer() {
        Window root = 0, child = 0;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned int mask = 0;
        XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y,
                      &mask);
        return {rootX, rootY};
    }
    // The keys the server has down now, whoever pressed them.
    std::vector<unsigned int> keycodesDown() {
        char keys[32];
        XQueryKeymap(display, keys);
        std::vector<unsigned int> down;
        for (unsigned int code = 0; code < 256; ++code)
            if (keys[code / 8] & (1 << (code % 8))) down.push_back(code);
        return down;
    }
    // The pointer buttons and modifiers the server has down now.
    unsigned int pointerState() {
        Window root = 0, child = 0;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned int mask = 0;
        XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y,
                      &mask);
        return mask;
    }
    KeySym mappingOf(unsigned int keycode) {
        int per = 0;
        KeySym* map = XGetKeyboardMapping(display, KeyCode(keycode), 1, &per);
        const KeySym first = map && per > 0 ? map[0] : NoSymbol;
        if (map) XFree(map);
        return first;
    }

    std::vector<Key> keys;

private:
    Display* display;
    Window window = 0;
};

class InputPosterOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        displayName = qgetenv("IXO_XVFB_DISPLAY");
        if (displayName.isEmpty() || qgetenv("DISPLAY") != displayName)
            GTEST_SKIP() << "posts real input: runs only inside tests/support/with-xvfb";
        application = std::make_unique<Application>(displayName);
        ASSERT_TRUE(application->isOpen());
        poster = std::make_unique<X11InputPoster>(ledger, displayName);
    }

    test::VirtualClock clock;
    QByteArray displayName;
    std::shared_ptr<PostedEventLedger> ledger = std::make_shared<PostedEventLedger>();
    std::unique_ptr<Application> application;
    std::unique_ptr<X11InputPoster> poster;
};

TEST_F(InputPosterOnXvfb, ThePointerEndsWhereAsked) {
    poster->move(QPointF(123, 45), {});
    EXPECT_EQ(application->pointer(), QPoint(123, 45));
    EXPECT_EQ(poster->pointerLocation(), QPointF(123, 45));

    // A button press elsewhere takes the pointer there first.
    poster->button(InputPoster::leftButton, true, QPointF(300, 200), {});
    poster->button(InputPoster::leftButton, false, QPointF(300, 200), {});
    EXPECT_EQ(application->pointer(), QPoint(300, 200));
    EXPECT_TRUE(poster->unavailableReason().isEmpty());
}

TEST_F(InputPosterOnXvfb, TextAndKeysArriveInAnotherApplicationAsTheirKeysyms) {
    // A letter, a capital and a shifted symbol from the layout; then characters that a US
    // layout lacks, typed through a borrowed spare keycode.
    poster->text(QStringLiteral("aA+\u00e9\u0436"), {});
    poster->key(XK_Return, true, {});
    poster->key(XK_Return, false, {});
    poster->key(XK_c, true, Held::control);
    poster->key(XK_c, false, Held::control);
    ASSERT_TRUE(application->receivedKeys(7));
    const std::vector<KeySym> expected{XK_a, XK_A, XK_plus, XK_eacute, 0x1000436, XK_Return, XK_c};
    ASSERT_EQ(application->keys.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(application->keys[i].keysym, expected[i]) << i;
    EXPECT_FALSE(application->keys[0].state & ShiftMask);
    EXPECT_TRUE(application->keys[1].state & ShiftMask);
    EXPECT_TRUE(application->keys[6].state & ControlMask);
    EXPECT_FALSE(application->keys[5].state & ControlMask) << "the modifier was let go again";

    // The borrowed keycode is cleared again once it has been idle for a while.
    const unsigned int spare = application->keys[3].keycode;
    EXPECT_EQ(application->mappingOf(spare), KeySym(XK_eacute));
    clock.advance(X11InputPoster::spareKeyHold + seconds(0.1));
    EXPECT_EQ(application->mappingOf(spare), KeySym(NoSymbol));
}

TEST_F(InputPosterOnXvfb, AHeldModifierIsLiftedForTypedTextAndKeptForKeys) {
    poster->key(XK_Shift_L, true, Held::shift);
    poster->text(QStringLiteral("b"), {});
    poster->key(XK_d, true, Held::shift);
    poster->key(XK_d, false, Held::shift);
    poster->key(XK_Shift_L, false, {});
    poster->text(QStringLiteral("e"), {});
    ASSERT_TRUE(application->receivedKeys(3));
    std::vector<KeySym> typed;
    for (const Application::Key& key : application->keys)
        typed.push_back(key.keysym);
    EXPECT_EQ(typed, (std::vector<KeySym>{XK_b, XK_D, XK_e}));
    EXPECT_FALSE(application->keys[0].state & ShiftMask);
    EXPECT_TRUE(application->keys[1].state & ShiftMask);
    EXPECT_FALSE(application->keys[2].state & ShiftMask);
}

TEST_F(InputPosterOnXvfb, OurInputWatchKnowsTheEventsAsOurs) {
    X11InputWatch watch(ledger, displayName);
    std::vector<InputEvent> seen;
    ASSERT_TRUE(watch.start([&](const InputEvent& event) { seen.push_back(event); }))
        << watch.unavailableReason().toStdString();
    const auto arrives = [&](InputEvent::Kind kind) {
        const std::size_t before = seen.size();
        return test::waitUntil(
            [&] {
                for (std::size_t i = before; i < seen.size(); ++i)
                    if (seen[i].kind == kind) return true;
                return false;
            },
            10000);
    };
    poster->move(QPointF(40, 60), {});
    ASSERT_TRUE(arrives(InputEvent::Kind::mouseMoved));
    poster->button(InputPoster::leftButton, true, QPointF(40, 60), Held::control);
    ASSERT_TRUE(arrives(InputEvent::Kind::mouseDown));
    poster->move(QPointF(90, 60), {});
    ASSERT_TRUE(arrives(InputEvent::Kind::mouseDragged));
    poster->button(InputPoster::leftButton, false, QPointF(90, 60), {});
    poster->scroll(0, 120, {});
    ASSERT_TRUE(arrives(InputEvent::Kind::scroll));
    poster->text(QStringLiteral("\u00e9"), {});
    ASSERT_TRUE(arrives(InputEvent::Kind::keyDown));
    ASSERT_TRUE(test::waitUntil(
        [&] { return !seen.empty() && seen.back().kind == InputEvent::Kind::keyDown; }));
    for (const InputEvent& event : seen) {
        EXPECT_TRUE(event.ours) << int(event.kind);
        EXPECT_FALSE(event.scripted);
    }
    EXPECT_EQ(seen.front().location, QPointF(40, 60));
}

QCoro::Task<void> performInto(ComputerController& controller, const char* json,
                              std::optional<QString>& error, bool& done) {
    try {
        QCoro::Task<void> performing =
            controller.perform(QJsonDocument::fromJson(QByteArray(json)).object());
        co_await std::move(performing);
    } catch (const ComputerError& failure) {
        error = failure.text();
    }
    done = true;
}

TEST_F(InputPosterOnXvfb, AFailedActionInAHeldCombinationLeavesNoKeyOrButtonDownOnTheServer) {
    auto shared = std::shared_ptr<X11InputPoster>(std::move(poster));
    ComputerController controller(shared, QRectF(0, 0, 640, 480));
    const auto perform = [&](const char* json) {
        std::optional<QString> error;
        bool done = false;
        performInto(controller, json, error, done);
        for (int i = 0; i < 100 && !done; ++i)
            clock.advance(std::chrono::milliseconds(50));
        EXPECT_TRUE(done) << json;
        return error;
    };
    EXPECT_FALSE(perform(R"({"type": "key_down", "keys": ["ctrl", "shift"]})"));
    EXPECT_FALSE(perform(R"({"type": "mouse_down", "x": 100, "y": 120})"));
    EXPECT_EQ(application->keycodesDown().size(), 2u);
    EXPECT_TRUE(application->pointerState() & Button1Mask);
    EXPECT_TRUE(application->pointerState() & ShiftMask);
    EXPECT_TRUE(application->pointerState() & ControlMask);

    EXPECT_EQ(perform(R"({"type": "keypress", "keys": ["ctrl", "nosuchkey"]})"),
              QStringLiteral("Bad arguments for keypress nosuchkey"));
    EXPECT_TRUE(application->keycodesDown().empty());
    EXPECT_FALSE(application->pointerState() & (Button1Mask | ShiftMask | ControlMask));
}

TEST(X11InputPoster, WithoutADisplayEventsAreSkippedWithAReason) {
    test::LogFolder folder;
    ASSERT_TRUE(folder.isValid());
    AppPaths::overrideSupport(folder.path()); // the failure is logged
    X11InputPoster poster(nullptr, QByteArray(":65000"));
    EXPECT_EQ(poster.pointerLocation(), std::nullopt);
    poster.move(QPointF(1, 1), {});
    poster.text(QStringLiteral("x"), {});
    EXPECT_FALSE(poster.unavailableReason().isEmpty());
    // Tests run on the offscreen platform, which has no desktop to post to.
    EXPECT_EQ(makeDesktopInputPoster(nullptr), nullptr);
}

} // namespace

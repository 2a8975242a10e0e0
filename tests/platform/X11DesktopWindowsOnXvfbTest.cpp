// Other applications' windows under a real window manager: which one is in front, bringing one
// to the front, placing its frame, and windows that close meanwhile. The windows belong to other
// X clients of the test that claim other processes. Runs only inside tests/support/with-xvfb and
// with-window-manager (CTest: X11DesktopWindowsOnXvfb); the test binary's own Qt platform does
// not matter, it shows no window of its own. The DesktopWindowsBareManagerOnXvfb suite runs in
// with-xvfb alone (CTest: X11DesktopWindowsBareManagerOnXvfb): there the test itself plays a
// window manager that publishes its lists but takes no move requests.
#include "platform/DesktopWindows.h"
#include "platform/SystemPrompt.h"
#include "platform/WindowList.h"
#include "support/EventLoop.h"
#include "support/XWindows.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

// After every Qt and GoogleTest header: Xlib's macros would break them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace ixo {

void PrintTo(const DesktopWindow& window, std::ostream* os) {
    *os << "window " << window.id << " of process " << window.pid;
}

namespace {

bool near(const QRect& a, const QRect& b) {
    return std::abs(a.left() - b.left()) <= 1 && std::abs(a.top() - b.top()) <= 1 &&
           std::abs(a.width() - b.width()) <= 1 && std::abs(a.height() - b.height()) <= 1;
}

class DesktopWindowsOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (display.isEmpty()) GTEST_SKIP() << "needs tests/support/with-xvfb";
        if (qEnvironmentVariableIsEmpty("IXO_WINDOW_MANAGER"))
            GTEST_SKIP() << "needs tests/support/with-window-manager";
        windows = makeDesktopWindows(ownPid, display);
        ASSERT_TRUE(windows);
    }

    // Another client's window, once the manager has framed it and lists it as managed.
    std::unique_ptr<test::XRecordingWindow> open(const QRect& area, qint64 pid,
                                                 const QString& title) {
        auto window = std::make_unique<test::XRecordingWindow>(area, QColor(0x33, 0x66, 0x99),
                                                               display, pid, title);
        EXPECT_TRUE(window->isOpen());
        EXPECT_TRUE(test::pollUntil([&] {
            return window->viewable() &&
                   look.values(look.root(), "_NET_CLIENT_LIST").contains(window->id()) &&
                   look.values(window->id(), "_NET_FRAME_EXTENTS").size() == 4;
        })) << title.toStdString();
        return window;
    }

    std::uint32_t active() const {
        const QList<std::uint32_t> ids = look.values(look.root(), "_NET_ACTIVE_WINDOW");
        return ids.isEmpty() ? 0 : ids.front();
    }
    bool becomesActive(std::uint32_t id) const {
        return test::pollUntil([&] { return active() == id; });
    }

    const QByteArray display = qgetenv("IXO_XVFB_DISPLAY");
    // The test stands for the program; its windows claim to be of other processes.
    const qint64 ownPid = QCoreApplication::applicationPid();
    const qint64 otherPid = ownPid + 1;
    std::shared_ptr<DesktopWindows> windows;
    test::XLook look{display};
};

TEST_F(DesktopWindowsOnXvfb, FrontIsTheActiveWindowOfAnotherProcess) {
    struct Case {
        const char* title;
        qint64 pid;
        // What front() answers once the window is active.
        bool named;
    };
    const Case cases[] = {
        {"another program", otherPid, true},
        {"a program that doesn't say its process", 0, true},
        {"one of our own windows", ownPid, false},
    };
    std::vector<std::unique_ptr<test::XRecordingWindow>> kept;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        kept.push_back(open(QRect(100, 100, 300, 200), c.pid, QString::fromUtf8(c.title)));
        test::XRecordingWindow& window = *kept.back();
        window.activate();
        ASSERT_TRUE(becomesActive(window.id()));
        if (!c.named) {
            EXPECT_EQ(windows->front(), std::nullopt);
            continue;
        }
        // The manager may name no window for a moment while the focus moves.
        std::optional<DesktopWindow> front;
        EXPECT_TRUE(test::pollUntil([&] {
            front = windows->front();
            return front && front->id == window.id();
        }));
        ASSERT_TRUE(front);
        EXPECT_EQ(front->id, window.id());
        EXPECT_EQ(front->pid, c.pid);
    }
}

TEST_F(DesktopWindowsOnXvfb, ActivateBringsTheWindowToTheFront) {
    const auto a = open(QRect(50, 50, 400, 300), otherPid, QStringLiteral("A"));
    const auto b = open(QRect(200, 150, 400, 300), otherPid, QStringLiteral("B"));
    const DesktopWindow first{otherPid, a->id()};
    const DesktopWindow second{otherPid, b->id()};
    const auto onTop = [&](std::uint32_t id) {
        const QList<std::uint32_t> stacking = look.values(look.root(), "_NET_CLIENT_LIST_STACKING");
        return !stacking.isEmpty() && stacking.back() == id;
    };

    // Back and forth: each time the one asked for, both active and above the other.
    for (const DesktopWindow& window : {first, second, first}) {
        windows->activate(window);
        ASSERT_TRUE(becomesActive(window.id)) << window.id;
        EXPECT_TRUE(test::pollUntil([&] { return onTop(window.id); })) << window.id;
        // The manager may name no window for a moment while the focus moves (it clears the
        // active window as the old one loses focus), so this waits as the stacking does.
        EXPECT_TRUE(test::pollUntil([&] { return windows->front() == window; }))
            << window.id
            << ", in front: " << (windows->front() ? windows->front()->id : std::uint32_t(0));
    }
}

TEST_F(DesktopWindowsOnXvfb, PlaceCoversTheRectangleWithTheFrame) {
    const auto window = open(QRect(10, 10, 300, 200), otherPid, QStringLiteral("placed"));
    const DesktopWindow placed{otherPid, window->id()};
    // The manager decorates it: the client is smaller than the frame, or this proves nothing.
    const QList<std::uint32_t> extents = look.values(window->id(), "_NET_FRAME_EXTENTS");
    ASSERT_EQ(extents.size(), 4);
    ASSERT_GT(extents[2], 0u) << "no title bar";

    for (const QRect& to :
         {QRect(120, 80, 640, 480), QRect(0, 0, 751, 482), QRect(333, 211, 300, 250)}) {
        windows->place(placed, QRectF(to));
        EXPECT_TRUE(test::pollUntil([&] { return near(look.frame(window->id()), to); }))
            << "wanted " << to.x() << "," << to.y() << " " << to.width() << "x" << to.height()
            << ", frame at " << look.frame(window->id()).x() << "," << look.frame(window->id()).y()
            << " " << look.frame(window->id()).width() << "x" << look.frame(window->id()).height();
    }

    // Smaller than the decorations, or not a number: the window stays a window.
    windows->place(placed, QRectF(5, 5, 0, -20));
    windows->place(placed, QRectF(qQNaN(), 0, 100, 100));
    EXPECT_TRUE(test::pollUntil([&] { return !look.size(window->id()).isEmpty(); }));
    EXPECT_TRUE(windows->isOpen(placed));
}

TEST_F(DesktopWindowsOnXvfb, AClosedWindowIsLeftAlone) {
    auto gone = open(QRect(100, 100, 300, 200), otherPid, QStringLiteral("closing"));
    const auto stays = open(QRect(500, 300, 300, 200), otherPid, QStringLiteral("staying"));
    const DesktopWindow closing{otherPid, gone->id()};
    const DesktopWindow staying{otherPid, stays->id()};
    ASSERT_TRUE(windows->isOpen(closing));
    windows->activate(staying);
    ASSERT_TRUE(becomesActive(staying.id));
    const QRect where = look.frame(staying.id);

    gone.reset();
    EXPECT_TRUE(test::pollUntil([&] { return !windows->isOpen(closing); }));
    EXPECT_TRUE(windows->isOpen(staying));
    // Neither a request about it nor the errors the server would answer change anything else.
    windows->activate(closing);
    windows->place(closing, QRectF(0, 0, 200, 200));
    const DesktopWindow neverWas{otherPid, 0x7ffffffu};
    EXPECT_FALSE(windows->isOpen(neverWas));
    windows->activate(neverWas);
    windows->place(neverWas, QRectF(0, 0, 200, 200));
    EXPECT_FALSE(windows->isOpen(DesktopWindow{}));
    EXPECT_EQ(active(), staying.id);
    EXPECT_EQ(look.frame(staying.id), where);
    EXPECT_EQ(windows->front(), staying);
}

TEST_F(DesktopWindowsOnXvfb, WindowsOfClassFrontToBackWithTheirFrames) {
    const auto back = open(QRect(40, 40, 500, 400), otherPid, QStringLiteral("settings back"));
    const auto other = open(QRect(90, 90, 300, 200), otherPid, QStringLiteral("an editor"));
    const auto front = open(QRect(300, 200, 640, 480), otherPid, QStringLiteral("settings front"));
    back->setWindowClass("gnome-control-center", "Gnome-control-center");
    other->setWindowClass("gedit", "Gedit");
    // Matched by the instance name alone, letter case ignored.
    front->setWindowClass("gnome-control-center", "Org.gnome.Settings");
    windows->activate(DesktopWindow{otherPid, back->id()});
    ASSERT_TRUE(becomesActive(back->id()));
    windows->activate(DesktopWindow{otherPid, front->id()});
    ASSERT_TRUE(becomesActive(front->id()));

    const QStringList classes{QStringLiteral("GNOME-CONTROL-CENTER")};
    std::vector<ListedWindow> listed = windows->windowsOfClass(classes);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].window.id, front->id());
    EXPECT_EQ(listed[0].windowClass, QStringLiteral("Org.gnome.Settings"));
    EXPECT_EQ(listed[1].window.id, back->id());
    EXPECT_EQ(listed[1].instanceName, QStringLiteral("gnome-control-center"));
    for (const ListedWindow& window : listed) {
        EXPECT_EQ(window.window.pid, otherPid);
        EXPECT_FALSE(window.hidden);
        // The frame with the manager's decorations, as another client measures it.
        EXPECT_TRUE(near(window.frame.toRect(), look.frame(window.window.id)))
            << window.frame.x() << "," << window.frame.y() << " " << window.frame.width() << "x"
            << window.frame.height();
    }
    EXPECT_TRUE(windows->windowsOfClass({QStringLiteral("pavucontrol")}).empty());
    EXPECT_TRUE(windows->windowsOfClass({}).empty());

    // Minimized, it is still listed, as hidden.
    front->iconify();
    EXPECT_TRUE(test::pollUntil([&] {
        listed = windows->windowsOfClass(classes);
        return std::any_of(listed.begin(), listed.end(), [&](const ListedWindow& window) {
            return window.window.id == front->id() && window.hidden;
        });
    }));
}

// A window of some kind, as programs other than the test's ordinary windows make them: what it
// says of itself is set before it is mapped, where the manager reads it. Destroyed with the
// object; its connection stays open, so that the next window there has another id (a new
// connection may be given the same ids again, and the manager, still letting go of the old
// window, would take properties off the new one).
class WindowOfKind {
public:
    struct Kind {
        // _NET_WM_WINDOW_TYPE_<type>; none: the window names no type.
        const char* type = nullptr;
        // WM_HINTS' input field; none: the hints don't say.
        std::optional<bool> input;
        // WM_PROTOCOLS lists WM_TAKE_FOCUS: the manager hands it the keyboard by a message.
        bool takeFocus = false;
        // _NET_WM_STATE_ABOVE: kept above the others.
        bool above = false;
        // Mapped minimized (WM_HINTS' initial state).
        bool iconic = false;
        // _NET_WM_DESKTOP: on another desktop than the current one (0) when not 0.
        std::uint32_t desktop = 0;
        // _NET_WM_PID.
        qint64 pid = 0;
    };

    WindowOfKind(Display* on, const QRect& area, const Kind& kind) : display(on) {
        if (!display) return;
        XSetWindowAttributes attributes{};
        attributes.background_pixel = 0x808080;
        window = XCreateWindow(display, DefaultRootWindow(display), area.x(), area.y(),
                               unsigned(area.width()), unsigned(area.height()), 0, 24, InputOutput,
                               CopyFromParent, CWBackPixel, &attributes);
        const auto atom = [this](const char* atomName) {
            return XInternAtom(display, atomName, False);
        };
        const auto setAtoms = [&](const char* property, const std::vector<Atom>& values) {
            XChangeProperty(display, window, atom(property), XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(values.data()),
                            int(values.size()));
        };
        if (kind.pid != 0) {
            const long pid = long(kind.pid);
            XChangeProperty(display, window, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&pid), 1);
        }
        if (kind.type)
            setAtoms("_NET_WM_WINDOW_TYPE",
                     {atom((QByteArrayLiteral("_NET_WM_WINDOW_TYPE_") + kind.type).constData())});
        if (kind.above) setAtoms("_NET_WM_STATE", {atom("_NET_WM_STATE_ABOVE")});
        if (kind.desktop != 0) {
            const long desktop = long(kind.desktop);
            XChangeProperty(display, window, atom("_NET_WM_DESKTOP"), XA_CARDINAL, 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(&desktop), 1);
        }
        XWMHints hints{};
        if (kind.input) {
            hints.flags |= InputHint;
            hints.input = *kind.input ? True : False;
        }
        if (kind.iconic) {
            hints.flags |= StateHint;
            hints.initial_state = IconicState;
        }
        if (hints.flags) XSetWMHints(display, window, &hints);
        std::vector<Atom> protocols{atom("WM_DELETE_WINDOW")};
        if (kind.takeFocus) protocols.push_back(atom("WM_TAKE_FOCUS"));
        XSetWMProtocols(display, window, protocols.data(), int(protocols.size()));
        test::placeWhereAsked(display, std::uint32_t(window), area);
        XMapWindow(display, window);
        XSync(display, False);
    }
    ~WindowOfKind() {
        if (!display || !window) return;
        XDestroyWindow(display, window);
        XSync(display, False);
    }
    WindowOfKind(const WindowOfKind&) = delete;
    WindowOfKind& operator=(const WindowOfKind&) = delete;

    std::uint32_t id() const { return std::uint32_t(window); }
    // Mapped, with the manager's frame around it mapped too.
    bool viewable() const {
        XWindowAttributes attributes;
        return window && XGetWindowAttributes(display, window, &attributes) &&
               attributes.map_state == IsViewable;
    }

private:
    Display* const display;
    Window window = 0;
};

// The window on top as the agents' windows go: another program's ordinary window that is shown,
// with whether it ever takes the keyboard. An ordinary window that takes it sits below every
// case's window, with the keyboard.
TEST_F(DesktopWindowsOnXvfb, TopIsTheUppermostShownOrdinaryWindowOfAnotherProgram) {
    const std::unique_ptr<Display, int (*)(Display*)> connection(XOpenDisplay(display.constData()),
                                                                 XCloseDisplay);
    ASSERT_TRUE(connection);
    const auto below = open(QRect(60, 60, 500, 400), otherPid, QStringLiteral("below"));
    const StackedWindow belowOnTop{DesktopWindow{otherPid, below->id()}, true};
    windows->activate(belowOnTop.window);
    ASSERT_TRUE(becomesActive(below->id()));
    EXPECT_TRUE(test::pollUntil([&] { return windows->top() == belowOnTop; }));

    using Kind = WindowOfKind::Kind;
    struct Case {
        const char* what;
        Kind kind;
        // Whether top() answers it (else the window below); whether it takes the keyboard.
        bool onTop;
        bool takesFocus;
    };
    const Case cases[] = {
        {"a window that doesn't say whether it takes the keyboard", {}, true, true},
        {"a window that never takes it", {.input = false}, true, false},
        {"a window that takes it", {.input = true}, true, true},
        {"a window that is handed it by a message",
         {.input = false, .takeFocus = true},
         true,
         true},
        {"a normal window that never takes it", {.type = "NORMAL", .input = false}, true, false},
        {"a dialog that never takes it", {.type = "DIALOG", .input = false}, true, false},
        {"a dock", {.type = "DOCK", .input = false}, false, false},
        {"a notification", {.type = "NOTIFICATION", .input = false}, false, false},
        {"a splash screen", {.type = "SPLASH", .input = false}, false, false},
        {"a window kept above the others", {.input = false, .above = true}, false, false},
        {"a minimized window", {.input = false, .iconic = true}, false, false},
        {"a window on another desktop", {.input = false, .desktop = 1}, false, false},
        {"one of our own windows", {.input = false, .pid = ownPid}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Kind kind = c.kind;
        if (kind.pid == 0) kind.pid = otherPid;
        std::optional<StackedWindow> seen;
        {
            const WindowOfKind window(connection.get(), QRect(200, 150, 300, 200), kind);
            ASSERT_NE(window.id(), 0u);
            // Managed, stacked, and shown (or minimized, or on its desktop) as it asked.
            ASSERT_TRUE(test::pollUntil([&] {
                const bool listed =
                    look.values(look.root(), "_NET_CLIENT_LIST_STACKING").contains(window.id()) &&
                    look.values(window.id(), "_NET_FRAME_EXTENTS").size() == 4;
                const bool settled = kind.iconic ? look.values(window.id(), "_NET_WM_STATE")
                                                       .contains(look.atom("_NET_WM_STATE_HIDDEN"))
                                                 : kind.desktop != 0 || window.viewable();
                return listed && settled;
            }));
            const StackedWindow expected =
                c.onTop ? StackedWindow{DesktopWindow{otherPid, window.id()}, c.takesFocus}
                        : belowOnTop;
            EXPECT_TRUE(test::pollUntil([&] {
                seen = windows->top();
                return seen == expected;
            })) << "on top: "
                << (seen ? seen->window.id : 0u)
                << (seen && seen->takesFocus ? " with" : " without")
                << " the keyboard; the case's window is " << window.id();
            // The stacking the answer came from: the case's window is above the one below.
            const QList<std::uint32_t> stacking =
                look.values(look.root(), "_NET_CLIENT_LIST_STACKING");
            if (!kind.iconic && kind.desktop == 0) {
                EXPECT_GT(stacking.indexOf(window.id()), stacking.indexOf(below->id()));
            }
        }
        // Gone again before the next one.
        ASSERT_TRUE(test::pollUntil(
            [&] { return windows->top() && windows->top()->window.id == below->id(); }));
    }
}

// The root-window properties of a window manager that manages `clients`, supports only the
// hints named in `supported` and leaves moving windows to configure requests; written by a
// client of the test's own, removed again when it closes.
class BareManager {
public:
    explicit BareManager(const QByteArray& name) : display(XOpenDisplay(name.constData())) {
        if (!display) return;
        root = DefaultRootWindow(display);
        check = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
        setWindows(check, "_NET_SUPPORTING_WM_CHECK", {check});
        setWindows(root, "_NET_SUPPORTING_WM_CHECK", {check});
        std::vector<Atom> hints;
        for (const char* hint : {"_NET_ACTIVE_WINDOW", "_NET_CLIENT_LIST", "_NET_FRAME_EXTENTS"})
            hints.push_back(XInternAtom(display, hint, False));
        XChangeProperty(display, root, XInternAtom(display, "_NET_SUPPORTED", False), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(hints.data()),
                        int(hints.size()));
        XSync(display, False);
    }
    ~BareManager() {
        if (!display) return;
        for (const char* property : {"_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED",
                                     "_NET_CLIENT_LIST", "_NET_ACTIVE_WINDOW"})
            XDeleteProperty(display, root, XInternAtom(display, property, False));
        XDestroyWindow(display, check);
        XCloseDisplay(display);
    }
    BareManager(const BareManager&) = delete;
    BareManager& operator=(const BareManager&) = delete;

    // A window of another application, drawn with the given decorations (left, right, top,
    // bottom) and listed as managed.
    Window manage(const QRect& area, long pid, const std::vector<long>& extents) {
        const Window window =
            XCreateSimpleWindow(display, root, area.x(), area.y(), unsigned(area.width()),
                                unsigned(area.height()), 0, 0, 0);
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL,
                        32, PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
        XChangeProperty(display, window, XInternAtom(display, "_NET_FRAME_EXTENTS", False),
                        XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(extents.data()),
                        int(extents.size()));
        XMapWindow(display, window);
        clients.push_back(window);
        setWindows(root, "_NET_CLIENT_LIST", clients);
        XSync(display, False);
        return window;
    }
    void makeActive(Window window) {
        setWindows(root, "_NET_ACTIVE_WINDOW", {window});
        XSync(display, False);
    }
    // The window goes without the manager noticing: it still lists it.
    void destroyBehindTheManagersBack(Window window) {
        XDestroyWindow(display, window);
        XSync(display, False);
    }

    Display* display;
    Window root = 0;

private:
    void setWindows(Window on, const char* property, const std::vector<Window>& windows) {
        XChangeProperty(display, on, XInternAtom(display, property, False), XA_WINDOW, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(windows.data()),
                        int(windows.size()));
    }

    Window check = 0;
    std::vector<Window> clients;
};

TEST(DesktopWindowsBareManagerOnXvfb, PlacesWithAConfigureRequestAndSurvivesVanishedWindows) {
    const QByteArray display = qgetenv("IXO_XVFB_DISPLAY");
    if (display.isEmpty()) GTEST_SKIP() << "needs tests/support/with-xvfb";
    ASSERT_TRUE(qEnvironmentVariableIsEmpty("IXO_WINDOW_MANAGER")) << "plays the manager itself";
    BareManager manager(display);
    ASSERT_NE(manager.display, nullptr);
    const qint64 otherPid = QCoreApplication::applicationPid() + 1;
    const std::shared_ptr<DesktopWindows> windows =
        makeDesktopWindows(QCoreApplication::applicationPid(), display);
    ASSERT_TRUE(windows);
    const test::XLook look(display);

    const Window framed = manager.manage(QRect(10, 10, 200, 100), long(otherPid), {4, 6, 20, 2});
    const Window bare = manager.manage(QRect(300, 10, 200, 100), long(otherPid), {});
    manager.makeActive(framed);
    EXPECT_EQ(windows->front(), (DesktopWindow{otherPid, std::uint32_t(framed)}));

    // Nobody redirects the request: the client itself goes to the corner, at the rectangle's
    // size less the decorations the manager said it draws around it.
    windows->place(DesktopWindow{otherPid, std::uint32_t(framed)}, QRectF(100, 50, 300, 200));
    EXPECT_EQ(look.onRoot(std::uint32_t(framed)), QPoint(100, 50));
    EXPECT_EQ(look.size(std::uint32_t(framed)), QSize(290, 178));
    windows->place(DesktopWindow{otherPid, std::uint32_t(bare)}, QRectF(400.4, 70.6, 250, 150));
    EXPECT_EQ(look.onRoot(std::uint32_t(bare)), QPoint(400, 71));
    EXPECT_EQ(look.size(std::uint32_t(bare)), QSize(250, 150));

    // Gone while the manager still lists it and names it active: front() has no window, and
    // the requests about it only cost the server's error replies.
    manager.destroyBehindTheManagersBack(framed);
    const DesktopWindow gone{otherPid, std::uint32_t(framed)};
    EXPECT_TRUE(windows->isOpen(gone));
    EXPECT_EQ(windows->front(), std::nullopt);
    windows->activate(gone);
    windows->place(gone, QRectF(0, 0, 50, 50));
    windows->place(DesktopWindow{otherPid, std::uint32_t(bare)}, QRectF(20, 30, 100, 80));
    EXPECT_EQ(look.onRoot(std::uint32_t(bare)), QPoint(20, 30)) << "still answering";
}

TEST(DesktopWindowsTest, NoServerNoService) {
    EXPECT_EQ(makeDesktopWindows(0, QByteArrayLiteral(":4093")), nullptr);
}

// The client list as the tour's probes read it: each managed window with the class part of its
// WM_CLASS as the owner and where it is; a window without WM_CLASS has no owner.
TEST_F(DesktopWindowsOnXvfb, TheClientListNamesEachWindowsClassAndPlace) {
    const auto named = open(QRect(100, 120, 300, 200), otherPid, QStringLiteral("Named"));
    const auto bare = open(QRect(500, 120, 200, 100), otherPid, QStringLiteral("Bare"));
    Display* x = XOpenDisplay(display.constData());
    ASSERT_NE(x, nullptr);
    static const char classHint[] = "settings-app\0Settings-app";
    XChangeProperty(x, named->id(), XA_WM_CLASS, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(classHint), sizeof classHint);
    XSync(x, False);
    XCloseDisplay(x);

    const std::optional<QList<ClientWindow>> listed = listClientWindows(display);
    ASSERT_TRUE(listed);
    const auto find = [&](std::uint32_t id) -> std::optional<ClientWindow> {
        for (const ClientWindow& window : *listed)
            if (window.id == id) return window;
        return std::nullopt;
    };
    const std::optional<ClientWindow> first = find(named->id());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->owner, QStringLiteral("Settings-app"));
    EXPECT_EQ(first->instance, QStringLiteral("settings-app"));
    EXPECT_EQ(first->bounds, QRect(look.onRoot(named->id()), look.size(named->id())));
    const std::optional<ClientWindow> second = find(bare->id());
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->owner.isEmpty());
    EXPECT_EQ(second->bounds.size(), look.size(bare->id()));

    EXPECT_FALSE(listClientWindows(QByteArrayLiteral(":5917"))) << "no server there";
}

// The three readers of the manager's lists keep each their own order: the titled windows oldest
// first whatever their stacking, the client list bottom to top. A title is _NET_WM_NAME
// (UTF-8) where a window sets it, else WM_NAME.
TEST_F(DesktopWindowsOnXvfb, TitledWindowsComeOldestFirstAndTheClientListBottomToTop) {
    const auto first = open(QRect(40, 40, 300, 200), otherPid, QStringLiteral("Report one"));
    const auto notes = open(QRect(90, 90, 300, 200), otherPid, QStringLiteral("Notes"));
    const auto last = open(QRect(140, 140, 300, 200), otherPid, QStringLiteral("Old name"));
    Display* x = XOpenDisplay(display.constData());
    ASSERT_NE(x, nullptr);
    const QByteArray title = QStringLiteral("Report \u00fcber zwei").toUtf8();
    XChangeProperty(x, last->id(), XInternAtom(x, "_NET_WM_NAME", False),
                    XInternAtom(x, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.constData()), int(title.size()));
    XSync(x, False);
    XCloseDisplay(x);
    windows->activate(DesktopWindow{otherPid, first->id()});
    ASSERT_TRUE(becomesActive(first->id()));

    EXPECT_EQ(WindowList::titled(QStringLiteral("Report"), display),
              (QList<std::uint32_t>{first->id(), last->id()}));
    EXPECT_EQ(WindowList::titled(QStringLiteral("\u00fcber"), display),
              QList<std::uint32_t>{last->id()});
    EXPECT_TRUE(WindowList::titled(QStringLiteral("Old name"), display).isEmpty());
    EXPECT_TRUE(WindowList::titled(QStringLiteral("Report"), QByteArrayLiteral(":5917")).isEmpty());

    const std::optional<QList<ClientWindow>> listed = listClientWindows(display);
    ASSERT_TRUE(listed);
    QList<std::uint32_t> stacked;
    for (const ClientWindow& window : *listed)
        if (window.id == first->id() || window.id == notes->id() || window.id == last->id())
            stacked << window.id;
    EXPECT_EQ(stacked, (QList<std::uint32_t>{notes->id(), last->id(), first->id()}));
}

} // namespace
} // namespace ixo

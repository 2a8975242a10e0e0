// Other programs' windows drawing themselves anew after a move or a resize, on a real X server
// under a real window manager (CTest: X11WindowRedrawsOnXvfb, launched by with-xvfb and
// with-window-manager): a watch ends once the program has drawn its window at its new size, and
// not at what only looks like drawing. The programs are X clients of the test's own, which draw
// when the test says so, and a Qt program (ixo_held_painter) whose paints the test holds up.
#include "platform/DesktopWindows.h"
#include "platform/SchedulerDelay.h"
#include "platform/WindowRedraws.h"
#include "support/EventLoop.h"
#include "support/LogFile.h"
#include "support/XWindows.h"

#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

// After every Qt and GoogleTest header: Xlib's macros would break them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace ixo {
namespace {

// The colour the screen of `display` shows at `at`.
QColor onScreen(const QByteArray& name, QPoint at) {
    Display* display = XOpenDisplay(name.constData());
    if (!display) return {};
    QColor colour;
    if (XImage* image = XGetImage(display, DefaultRootWindow(display), at.x(), at.y(), 1, 1,
                                  AllPlanes, ZPixmap)) {
        colour = QColor::fromRgb(QRgb(XGetPixel(image, 0, 0) & 0xffffffu));
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return colour;
}

class WindowRedrawsOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (display.isEmpty()) GTEST_SKIP() << "needs tests/support/with-xvfb";
        if (qEnvironmentVariableIsEmpty("IXO_WINDOW_MANAGER"))
            GTEST_SKIP() << "needs tests/support/with-window-manager";
        windows = makeDesktopWindows(ownPid, display);
        redraws = makeWindowRedraws(display);
        ASSERT_TRUE(windows && redraws);
    }

    // Framed by the manager and listed as managed.
    bool managed(std::uint32_t id) const {
        return look.values(look.root(), "_NET_CLIENT_LIST").contains(id) &&
               look.values(id, "_NET_FRAME_EXTENTS").size() == 4;
    }

    // Another client's window, once the manager has framed it and lists it as managed.
    std::unique_ptr<test::XRecordingWindow> open(const QRect& area, const QString& title) {
        auto window = std::make_unique<test::XRecordingWindow>(area, QColor(0x33, 0x66, 0x99),
                                                               display, otherPid, title);
        EXPECT_TRUE(window->isOpen());
        EXPECT_TRUE(test::pollUntil([&] { return window->viewable() && managed(window->id()); }))
            << title.toStdString();
        return window;
    }

    // Returns once the watches have read everything the server sent before: a window only
    // moved ends its watch at its configure, which comes after all of it. Each call also
    // carries the requests the watches sent before it one answer further (the watch's own
    // round trip comes after them).
    void readEverythingSent() {
        if (!marker) marker = open(QRect(1050, 620, 200, 150), QStringLiteral("marker"));
        const DesktopWindow moved{otherPid, marker->id()};
        const std::unique_ptr<WindowRedraws::Watch> watch = redraws->watch(moved);
        ASSERT_TRUE(watch);
        bool movedDone = false;
        watch->whenRedrawn([&] { movedDone = true; });
        markerLeft = !markerLeft;
        windows->place(moved,
                       QRectF(look.frame(marker->id()).translated(markerLeft ? -50 : 50, 0)));
        ASSERT_TRUE(test::waitUntil([&] { return movedDone; }, 5000));
    }

    const QByteArray display = qgetenv("IXO_XVFB_DISPLAY");
    // The test stands for the program; its windows claim to be of another process.
    const qint64 ownPid = QCoreApplication::applicationPid();
    const qint64 otherPid = ownPid + 1;
    std::shared_ptr<DesktopWindows> windows;
    std::shared_ptr<WindowRedraws> redraws;
    test::XLook look{display};
    std::unique_ptr<test::XRecordingWindow> marker;
    bool markerLeft = false;
};

// A watch ends when the window needs no more waiting for: moved alone, it keeps its contents;
// closed, it will never draw again.
TEST_F(WindowRedrawsOnXvfb, AWatchEndsWhenTheWindowNeedsNoMoreWaiting) {
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "closed" : "moved");
        auto window = open(QRect(40, 60, 300, 200), QString::fromUtf8(close ? "closed" : "moved"));
        const DesktopWindow followed{otherPid, window->id()};
        const QRect frame = look.frame(window->id());
        const std::unique_ptr<WindowRedraws::Watch> watch = redraws->watch(followed);
        ASSERT_TRUE(watch);
        bool done = false;
        watch->whenRedrawn([&] { done = true; });
        if (close)
            window.reset();
        else
            windows->place(followed, QRectF(frame.translated(150, 90)));
        EXPECT_TRUE(test::waitUntil([&] { return done; }, 5000));
    }
    // Nothing changes, nothing is called.
    auto still = open(QRect(40, 60, 300, 200), QStringLiteral("still"));
    const std::unique_ptr<WindowRedraws::Watch> watch =
        redraws->watch(DesktopWindow{otherPid, still->id()});
    ASSERT_TRUE(watch);
    bool called = false;
    watch->whenRedrawn([&] { called = true; });
    still->poll();
    EXPECT_FALSE(called);
    EXPECT_FALSE(redraws->watch(DesktopWindow{otherPid, 0})) << "no window, no watch";
}

// Another program's window made as Tk makes one: a top-level window with a background colour
// and, inside it, windows of the program's own that hold the contents, each inside the one
// before and each with a background colour too. It draws only when the test says so. A resize
// that the window manager asks for exposes the top-level window, whose background the server
// fills at once; then the program resizes the windows inside, which the server fills too; only
// then does the program draw. It can also make a new window inside at the new size, as some
// toolkits do when they lay out a new size; the server fills that one as it is shown.
class XPainter {
public:
    XPainter(const QByteArray& name, const QRect& area, int depth = 1)
        : display(XOpenDisplay(name.constData())) {
        if (!display) return;
        XSetWindowAttributes attributes{};
        attributes.background_pixel = 0x808080;
        attributes.event_mask = ExposureMask | StructureNotifyMask;
        window = XCreateWindow(display, DefaultRootWindow(display), area.x(), area.y(),
                               unsigned(area.width()), unsigned(area.height()), 0, 24, InputOutput,
                               CopyFromParent, CWBackPixel | CWEventMask, &attributes);
        attributes.event_mask = ExposureMask;
        Window parent = window;
        for (int level = 0; level < depth; ++level) {
            attributes.background_pixel = level % 2 ? 0xb0b0b0 : 0xc0c0c0;
            parent = XCreateWindow(display, parent, 0, 0, unsigned(area.width()),
                                   unsigned(area.height()), 0, 24, InputOutput, CopyFromParent,
                                   CWBackPixel | CWEventMask, &attributes);
            inner.push_back(parent);
        }
        target = inner.empty() ? window : inner.back();
        XStoreName(display, window, "painter");
        test::placeWhereAsked(display, std::uint32_t(window), area);
        gc = XCreateGC(display, window, 0, nullptr);
        XMapSubwindows(display, window);
        for (const Window w : inner)
            XMapSubwindows(display, w);
        XMapWindow(display, window);
        XSync(display, False);
    }
    ~XPainter() {
        if (!display) return;
        XFreeGC(display, gc);
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
    XPainter(const XPainter&) = delete;
    XPainter& operator=(const XPainter&) = delete;

    std::uint32_t id() const { return std::uint32_t(window); }

    // Reads the events that came: the size the window manager gave, and which windows the
    // server has exposed since.
    void poll() {
        XSync(display, False);
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ConfigureNotify && event.xconfigure.window == window &&
                QSize(event.xconfigure.width, event.xconfigure.height) != size) {
                size = QSize(event.xconfigure.width, event.xconfigure.height);
                exposed = false;
            } else if (event.type == Expose) {
                (event.xexpose.window == window ? exposed : innerExposed) = true;
            }
        }
    }

    // Whether another client follows the deepest window inside for the windows made in it,
    // which the program itself does not.
    bool deepestFollowed() const {
        XWindowAttributes attributes{};
        return !inner.empty() && XGetWindowAttributes(display, inner.back(), &attributes) &&
               (attributes.all_event_masks & SubstructureNotifyMask);
    }

    // The windows inside take the new size.
    void fit() {
        innerExposed = false;
        for (const Window w : inner)
            XResizeWindow(display, w, unsigned(size.width()), unsigned(size.height()));
        XSync(display, False);
    }

    // A new window over all of the window at its size now, shown at once; with `nested`, it
    // holds another one, shown only by showNested().
    void makeCover(bool nested) {
        XSetWindowAttributes attributes{};
        attributes.background_pixel = 0xa0a0a0;
        attributes.event_mask = ExposureMask;
        target =
            XCreateWindow(display, window, 0, 0, unsigned(size.width()), unsigned(size.height()), 0,
                          24, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
        if (nested) {
            attributes.background_pixel = 0x909090;
            this->nested = XCreateWindow(display, target, 0, 0, unsigned(size.width()),
                                         unsigned(size.height()), 0, 24, InputOutput,
                                         CopyFromParent, CWBackPixel | CWEventMask, &attributes);
        }
        innerExposed = false;
        XMapWindow(display, target);
        XSync(display, False);
    }
    void showNested() {
        innerExposed = false;
        target = nested;
        XMapWindow(display, nested);
        XSync(display, False);
    }

    // Its contents, over all of the window the program shows on top.
    void draw() {
        XSetForeground(display, gc, 0x3366cc);
        XFillRectangle(display, target, gc, 0, 0, unsigned(size.width()), unsigned(size.height()));
        XSync(display, False);
    }

    QSize size;
    bool exposed = false;
    bool innerExposed = false;

private:
    Display* display = nullptr;
    Window window = 0;
    std::vector<Window> inner;
    Window nested = 0;
    Window target = 0;
    GC gc = nullptr;
};

// Shown and drawn at its first size, and managed.
bool shown(XPainter& painter, const std::function<bool(std::uint32_t)>& managed) {
    const bool ready = test::pollUntil([&] {
        painter.poll();
        // The windows inside cover it all: only those are exposed.
        return painter.innerExposed && managed(painter.id());
    });
    painter.draw();
    return ready;
}

// A resized window is drawn once its program has drawn it at its new size. The background the
// server paints at once over what the resize exposed, in the window or in a window inside it,
// however deep, is not that drawing: the screen would show an empty window, or the old contents
// in a corner.
TEST_F(WindowRedrawsOnXvfb, AResizedWindowIsDrawnWhenItsProgramDrawsNotWhenItsBackgroundIs) {
    for (const int depth : {1, 40}) {
        SCOPED_TRACE(QStringLiteral("%1 levels of windows inside").arg(depth).toStdString());
        XPainter painter(display, QRect(40, 60, 300, 200), depth);
        ASSERT_TRUE(shown(painter, [this](std::uint32_t id) { return managed(id); }));
        const QSize before = painter.size;
        const DesktopWindow followed{otherPid, painter.id()};
        const std::unique_ptr<WindowRedraws::Watch> watch = redraws->watch(followed);
        ASSERT_TRUE(watch);
        bool done = false;
        watch->whenRedrawn([&] { done = true; });
        // The watch learns the windows inside a level at a time while the program goes on; a
        // damage before it knows them all counts for nothing.
        ASSERT_TRUE(test::pollUntil([&] { return painter.deepestFollowed(); }))
            << "the watch reached the deepest window";

        windows->place(followed, QRectF(look.frame(painter.id()).adjusted(100, 80, 300, 200)));
        ASSERT_TRUE(test::pollUntil([&] {
            painter.poll();
            return painter.size != before && painter.exposed;
        })) << "the resize exposed the window";
        readEverythingSent();
        EXPECT_FALSE(done) << "the background the server painted counted as the window's drawing";

        painter.fit();
        ASSERT_TRUE(test::pollUntil([&] {
            painter.poll();
            return painter.innerExposed;
        })) << "the inner windows' resize exposed them";
        readEverythingSent();
        EXPECT_FALSE(done) << "the inner windows' background counted as the window's drawing";

        painter.draw();
        EXPECT_TRUE(test::waitUntil([&] { return done; }, 5000));
    }
}

// Some programs make new windows inside theirs as they lay out a new size. The server fills
// each with its background as it is shown, also one made inside a new window before anybody
// outside the program could know of it, and that is not the program's drawing either: the
// screen would show a grey window.
TEST_F(WindowRedrawsOnXvfb, AWindowMadeInsideAtTheNewSizeIsFilledNotDrawn) {
    struct Case {
        const char* what;
        // The new window holds another, shown only later.
        bool nested;
    };
    for (const Case& c : {Case{"a window made and shown at once", false},
                          Case{"a window made with one inside, shown later", true}}) {
        SCOPED_TRACE(c.what);
        XPainter painter(display, QRect(40, 60, 300, 200));
        ASSERT_TRUE(shown(painter, [this](std::uint32_t id) { return managed(id); }));
        const QSize before = painter.size;
        const DesktopWindow followed{otherPid, painter.id()};
        const std::unique_ptr<WindowRedraws::Watch> watch = redraws->watch(followed);
        ASSERT_TRUE(watch);
        bool done = false;
        watch->whenRedrawn([&] { done = true; });

        windows->place(followed, QRectF(look.frame(painter.id()).adjusted(100, 80, 300, 200)));
        ASSERT_TRUE(test::pollUntil([&] {
            painter.poll();
            return painter.size != before && painter.exposed;
        })) << "the resize exposed the window";
        painter.makeCover(c.nested);
        ASSERT_TRUE(test::pollUntil([&] {
            painter.poll();
            return painter.innerExposed;
        })) << "the new window was shown";
        // Hearing of the new window, asking what it holds and selecting that take the
        // watches' connection three answers.
        for (int i = 0; i < 3; ++i)
            readEverythingSent();
        EXPECT_FALSE(done) << "the new window's background counted as the window's drawing";
        if (c.nested) {
            painter.showNested();
            ASSERT_TRUE(test::pollUntil([&] {
                painter.poll();
                return painter.innerExposed;
            })) << "the window inside the new one was shown";
            readEverythingSent();
            EXPECT_FALSE(done) << "the background of the window inside the new one counted as "
                                  "the window's drawing";
        }

        painter.draw();
        EXPECT_TRUE(test::waitUntil([&] { return done; }, 5000));
    }
}

// A Qt program busy painting when its window is resized puts that picture, made for the old
// size, on the screen after the resize; only its next paint is at the new size. The first is
// not the drawing the watch waits for: the screen shows the old picture in a corner and
// nothing where the window grew.
TEST_F(WindowRedrawsOnXvfb, APictureForTheOldSizePutOnTheScreenLateIsNotTheDrawing) {
    QProcess painter;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), QString::fromUtf8(display));
    painter.setProcessEnvironment(environment);
    painter.start(QStringLiteral(IXO_HELD_PAINTER), {QStringLiteral("40"), QStringLiteral("60"),
                                                     QStringLiteral("300"), QStringLiteral("200")});
    const auto nextLine = [&]() -> QByteArray {
        if (!test::waitUntil(
                [&] { return painter.canReadLine() || painter.state() == QProcess::NotRunning; }))
            return {};
        return painter.readLine().trimmed();
    };
    const QByteArray shownLine = nextLine();
    ASSERT_TRUE(shownLine.startsWith("window "))
        << shownLine.toStdString() << " " << painter.readAllStandardError().toStdString();
    const std::uint32_t id = shownLine.mid(7).toUInt();
    ASSERT_TRUE(test::pollUntil([&] { return managed(id); }));
    const QSize before = look.size(id);

    const DesktopWindow followed{otherPid, id};
    const std::unique_ptr<WindowRedraws::Watch> watch = redraws->watch(followed);
    ASSERT_TRUE(watch);
    bool done = false;
    // What the screen shows near the far corner of the window as it stands, once drawn.
    QColor corner;
    watch->whenRedrawn([&] {
        done = true;
        corner = onScreen(display, look.onRoot(id) + QPoint(look.size(id).width() - 10,
                                                            look.size(id).height() - 10));
    });

    painter.write("hold\n");
    const QByteArray held = nextLine();
    ASSERT_EQ(held, QByteArray("painting ") + QByteArray::number(before.width()) + ' ' +
                        QByteArray::number(before.height()));
    windows->place(followed, QRectF(40, 40, 720, 560));
    ASSERT_TRUE(test::pollUntil([&] { return look.size(id) != before; })) << "resized";
    const QSize after = look.size(id);
    ASSERT_GT(after.width(), before.width());
    ASSERT_GT(after.height(), before.height());
    const QByteArray atNewSize = QByteArray("painting ") + QByteArray::number(after.width()) + ' ' +
                                 QByteArray::number(after.height());
    // Paints for the old size go on until the program has read of the new one; the first paint
    // at the new size is held.
    for (;;) {
        painter.write("go\n");
        const QByteArray line = nextLine();
        ASSERT_TRUE(line.startsWith("painting ")) << line.toStdString();
        if (line == atNewSize) break;
    }
    readEverythingSent();
    EXPECT_FALSE(done) << "the picture for the old size counted as the drawing at the new one";

    painter.write("go\n");
    EXPECT_TRUE(test::waitUntil([&] { return done; }, 5000));
    EXPECT_EQ(corner.name().toStdString(), "#3366cc") << "the far corner, once drawn";
    painter.closeWriteChannel();
    painter.kill();
    painter.waitForFinished();
}

// A program whose window holds a chain of ten thousand windows, each inside the one before. A
// round trip to the server for each level kept the main thread a second; following a window
// waits for one round trip, however deep its tree, and the tree is cut where it grows past
// reason, said once in the log. The window is still followed: moved, its watch ends.
class XNest {
public:
    XNest(const QByteArray& name, const QRect& area, int levels)
        : display(XOpenDisplay(name.constData())) {
        if (!display) return;
        window =
            XCreateSimpleWindow(display, DefaultRootWindow(display), area.x(), area.y(),
                                unsigned(area.width()), unsigned(area.height()), 0, 0, 0x808080);
        XStoreName(display, window, "nest");
        test::placeWhereAsked(display, std::uint32_t(window), area);
        Window parent = window;
        for (int level = 0; level < levels; ++level)
            parent = XCreateSimpleWindow(display, parent, 0, 0, 10, 10, 0, 0, 0);
        XMapWindow(display, window);
        XSync(display, False);
    }
    ~XNest() {
        if (!display) return;
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
    XNest(const XNest&) = delete;
    XNest& operator=(const XNest&) = delete;

    std::uint32_t id() const { return std::uint32_t(window); }

private:
    Display* display = nullptr;
    Window window = 0;
};

TEST_F(WindowRedrawsOnXvfb, FollowingAWindowTenThousandWindowsDeepWaitsForOneAnswer) {
    XNest nest(display, QRect(60, 80, 300, 200), 10000);
    ASSERT_TRUE(test::pollUntil([&] { return managed(nest.id()); }));
    const DesktopWindow followed{otherPid, nest.id()};

    // The time watch() keeps the main thread, less what it spent waiting for a free core; the
    // fastest of a few tries, so that a moment of a busy machine does not count. A round trip
    // to the server takes a fraction of a millisecond.
    constexpr double boundMs = 10;
    std::optional<double> fastestMs;
    for (int attempt = 0; attempt < 5 && !(fastestMs && *fastestMs < boundMs); ++attempt) {
        const std::optional<double> queuedBefore = SchedulerDelay::mainThreadQueued();
        QElapsedTimer timer;
        timer.start();
        const std::unique_ptr<WindowRedraws::Watch> watch = redraws->watch(followed);
        double ms = double(timer.nsecsElapsed()) / 1e6;
        const std::optional<double> queuedAfter = SchedulerDelay::mainThreadQueued();
        ASSERT_TRUE(watch);
        if (queuedBefore && queuedAfter) ms -= (*queuedAfter - *queuedBefore) * 1000;
        fastestMs = std::min(fastestMs.value_or(ms), ms);
    }
    EXPECT_LT(*fastestMs, boundMs) << "watch() kept the main thread " << *fastestMs << " ms";

    const qsizetype logged = test::logText().size();
    const std::unique_ptr<WindowRedraws::Watch> watch = redraws->watch(followed);
    ASSERT_TRUE(watch);
    bool done = false;
    watch->whenRedrawn([&] { done = true; });
    const QString cut =
        QStringLiteral("Window ") + QString::number(nest.id()) + QStringLiteral(" holds more than");
    EXPECT_TRUE(test::waitUntil([&] { return test::logText().mid(logged).contains(cut); }, 5000))
        << "the deep tree was cut";
    windows->place(followed, QRectF(look.frame(nest.id()).translated(120, 40)));
    EXPECT_TRUE(test::waitUntil([&] { return done; }, 5000)) << "the moved window's watch ended";
    EXPECT_EQ(test::logText().mid(logged).count(cut), 1) << "said once";
}

} // namespace
} // namespace ixo

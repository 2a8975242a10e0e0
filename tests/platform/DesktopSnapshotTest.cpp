// The desktop snapshot. The DesktopSnapshotOnXvfb suite runs only inside tests/support/with-xvfb
// (CTest: X11DesktopSnapshotOnXvfb); there the test plays the window manager, announcing new
// active windows on the root window, and the snapshot must follow without being asked. The
// desktop entry folder it watches is a temporary one.
#include "platform/DesktopSnapshot.h"

#include "base/Worker.h"
#include "support/EventLoop.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

// After every Qt and GoogleTest header: Xlib's macros would break them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace ixo;

namespace {

void writeEntry(const QString& folder, const QString& file, const QByteArray& body) {
    QFile out(QDir(folder).filePath(file));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(body);
}

std::optional<QString> frontName(const DesktopSnapshot& snapshot) {
    const auto front = snapshot.current().front;
    if (!front) return std::nullopt;
    return front->application;
}

} // namespace

// Without a display the front stays unknown, the applications are read all the same, and a
// change of an entry folder brings a new look by itself.
TEST(DesktopSnapshotTest, WithoutADisplayTheApplicationsAreReadAndFollowTheirFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    writeEntry(dir.path(), QStringLiteral("calendar.desktop"),
               "[Desktop Entry]\nType=Application\nName=Calendar\nExec=calendar\n");
    auto worker = std::make_shared<Worker>(QStringLiteral("desktop"));
    auto snapshot = makeDesktopSnapshot(worker, QByteArray(":65001"), {dir.path()});
    // Nothing has been read on the main thread: the first look is still on its way.
    EXPECT_TRUE(test::waitUntil(
        [&] { return snapshot->current().applications == QStringList{QStringLiteral("Calendar")}; },
        10000));
    EXPECT_EQ(snapshot->current().front, std::nullopt);

    writeEntry(dir.path(), QStringLiteral("notes.desktop"),
               "[Desktop Entry]\nType=Application\nName=Notes\nExec=notes\n");
    EXPECT_TRUE(test::waitUntil(
        [&] { return snapshot->current().applications.contains(QStringLiteral("Notes")); }, 10000))
        << snapshot->current().applications.join(QLatin1Char(',')).toStdString();
}

TEST(DesktopSnapshotOnXvfb, FollowsTheWindowManagersActiveWindowOffTheMainThread) {
    const QByteArray name = qgetenv("DISPLAY");
    ASSERT_FALSE(name.isEmpty());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    writeEntry(
        dir.path(), QStringLiteral("org.example.Mailer.desktop"),
        "[Desktop Entry]\nType=Application\nName=Mailer\nExec=mailer\nStartupWMClass=Mailbird\n");

    Display* display = XOpenDisplay(name.constData());
    ASSERT_NE(display, nullptr);
    const Window root = DefaultRootWindow(display);
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    XDeleteProperty(display, root, active);
    XSync(display, False);

    auto worker = std::make_shared<Worker>(QStringLiteral("desktop"));
    auto snapshot = makeDesktopSnapshot(worker, name, {dir.path()});
    int looks = 0;
    const auto told = snapshot->onRefreshed([&] { ++looks; });
    ASSERT_TRUE(
        test::waitUntil([&] { return !snapshot->current().applications.isEmpty(); }, 10000));
    EXPECT_EQ(frontName(*snapshot), std::nullopt);

    // The window manager makes a mail window active: the snapshot follows by itself.
    const Window mail = XCreateSimpleWindow(display, root, 0, 0, 10, 10, 0, 0, 0);
    char mailInstance[] = "mailbird";
    char mailClass[] = "Mailbird";
    XClassHint mailHint{mailInstance, mailClass};
    XSetClassHint(display, mail, &mailHint);
    const QByteArray title = QStringLiteral("Inbox \u2014 Mailer").toUtf8();
    XChangeProperty(display, mail, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.constData()), int(title.size()));
    XChangeProperty(display, root, active, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&mail), 1);
    XSync(display, False);
    ASSERT_TRUE(
        test::waitUntil([&] { return frontName(*snapshot) == QStringLiteral("Mailer"); }, 10000));
    EXPECT_EQ(snapshot->current().front->title, QStringLiteral("Inbox \u2014 Mailer"));

    // Then another window without an entry: its class names it.
    const Window other = XCreateSimpleWindow(display, root, 0, 0, 10, 10, 0, 0, 0);
    char otherInstance[] = "ixoprobe";
    char otherClass[] = "IxoProbe-NoEntry";
    XClassHint otherHint{otherInstance, otherClass};
    XSetClassHint(display, other, &otherHint);
    XChangeProperty(display, root, active, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&other), 1);
    XSync(display, False);
    ASSERT_TRUE(test::waitUntil(
        [&] { return frontName(*snapshot) == QStringLiteral("IxoProbe-NoEntry"); }, 10000));
    EXPECT_GE(looks, 2);

    // A reader never waits: current() answers at once, whatever the worker is doing.
    worker->post([] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(frontName(*snapshot), QStringLiteral("IxoProbe-NoEntry"));
    EXPECT_LT(timer.elapsed(), 100);

    snapshot.reset();
    XDestroyWindow(display, other);
    XDestroyWindow(display, mail);
    XDeleteProperty(display, root, active);
    XCloseDisplay(display);
}

// The name of the application in front, and what kind of window it is. The
// ActiveWindowOnXvfb suite runs only inside tests/support/with-xvfb (CTest:
// X11ActiveWindowOnXvfb); there a second X client plays the window manager and the application.
// The desktop-entry lookup runs anywhere.
#include "platform/ActiveWindow.h"
#include "platform/KnownBrowsers.h"
#include "support/DefaultLocale.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

// After every Qt and GoogleTest header: Xlib's macros would break them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace ixo;

namespace {

void writeEntry(const QTemporaryDir& dir, const QString& file, const QByteArray& body) {
    QFile out(dir.filePath(file));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(body);
}

} // namespace

TEST(ActiveWindowTest, DesktopEntryNamesTheWindowClass) {
    test::DefaultLocale german(QLocale(QStringLiteral("de_DE")));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    writeEntry(dir, QStringLiteral("org.example.Mailer.desktop"),
               "[Desktop Entry]\nName=Mailer\nName[de]=Post\nStartupWMClass=Mailbird\n"
               "[Desktop Action compose]\nName=Compose\n");
    writeEntry(dir, QStringLiteral("firefox-esr.desktop"),
               "[Desktop Entry]\nName=Firefox ESR\nName[de_DE]=Firefox ESR (de)\n");
    writeEntry(dir, QStringLiteral("ghost.desktop"), "[Desktop Entry]\nName=Ghost\nHidden=true\n");
    writeEntry(dir, QStringLiteral("term.desktop"), "# comment\n[Desktop Entry]\nName=Terminal\n");
    const QStringList folders{dir.path()};

    struct Case {
        const char* windowClass;
        const char* instance;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"Mailbird", "mailbird", QStringLiteral("Post")}, // StartupWMClass, language name
        {"mailbird", "", QStringLiteral("Post")},         // class compared without case
        {"Firefox-esr", "Navigator",
         QStringLiteral("Firefox ESR (de)")},            // file named after the class
        {"Unknown", "term", QStringLiteral("Terminal")}, // file named after the instance
        {"Ghost", "ghost", std::nullopt},                // hidden entries don't count
        {"Nothing", "nothing", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ActiveWindow::desktopEntryName(QString::fromUtf8(c.windowClass),
                                                 QString::fromUtf8(c.instance), folders),
                  c.expected)
            << c.windowClass;
}

TEST(ActiveWindowTest, NoDisplayNoName) {
    EXPECT_EQ(ActiveWindow::applicationName(QByteArray(":65001")), std::nullopt);
}

TEST(ActiveWindowOnXvfb, TheWindowManagersActiveWindowNamesTheApplication) {
    const QByteArray name = qgetenv("DISPLAY");
    ASSERT_FALSE(name.isEmpty());
    Display* display = XOpenDisplay(name.constData());
    ASSERT_NE(display, nullptr);
    const Window root = DefaultRootWindow(display);
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);

    // No window manager has said anything yet.
    XDeleteProperty(display, root, active);
    XSync(display, False);
    EXPECT_EQ(ActiveWindow::applicationName(name), std::nullopt);

    const Window window = XCreateSimpleWindow(display, root, 0, 0, 10, 10, 0, 0, 0);
    char instance[] = "ixoprobe";
    char windowClass[] = "IxoProbe-NoEntry";
    XClassHint hint{instance, windowClass};
    XSetClassHint(display, window, &hint);
    XChangeProperty(display, root, active, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&window), 1);
    XSync(display, False);
    EXPECT_EQ(ActiveWindow::applicationName(name), QStringLiteral("IxoProbe-NoEntry"));
    ASSERT_TRUE(ActiveWindow::front(name));
    EXPECT_EQ(ActiveWindow::front(name)->title, QString()) << "an untitled window";
    const QByteArray title = QStringLiteral("Inbox \u2014 Notes").toUtf8();
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.constData()), int(title.size()));
    XSync(display, False);
    EXPECT_EQ(ActiveWindow::front(name)->title, QStringLiteral("Inbox \u2014 Notes"));
    // The process that made the window, when the window says (_NET_WM_PID); 0 when it does not.
    EXPECT_EQ(ActiveWindow::front(name)->pid, 0);
    const unsigned long pid = 4321;
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    XSync(display, False);
    EXPECT_EQ(ActiveWindow::front(name)->pid, 4321);

    // A window that is gone by the time we ask costs nothing but the name.
    XDestroyWindow(display, window);
    XSync(display, False);
    EXPECT_EQ(ActiveWindow::applicationName(name), std::nullopt);

    const Window none = None;
    XChangeProperty(display, root, active, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&none), 1);
    XSync(display, False);
    EXPECT_EQ(ActiveWindow::applicationName(name), std::nullopt);
    XCloseDisplay(display);
}

// A browser's windows as Firefox ESR, Chromium and Epiphany make them on X11: only a window of
// pages counts as one, not Firefox's Library nor a dialog of the browser.
TEST(ActiveWindowOnXvfb, TheRoleAndTypeTellABrowsersWindowOfPagesFromItsOtherWindows) {
    const QByteArray name = qgetenv("DISPLAY");
    ASSERT_FALSE(name.isEmpty());
    Display* display = XOpenDisplay(name.constData());
    ASSERT_NE(display, nullptr);
    const Window root = DefaultRootWindow(display);
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    const Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    const Atom normal = XInternAtom(display, "_NET_WM_WINDOW_TYPE_NORMAL", False);
    const Atom dialog = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    const Window owner = XCreateSimpleWindow(display, root, 0, 0, 10, 10, 0, 0, 0);

    const struct {
        const char* what;
        const char* instance;
        const char* windowClass;
        const char* role; // none: no WM_WINDOW_ROLE
        Atom type;        // None: no _NET_WM_WINDOW_TYPE
        bool transient;
        bool pages;
    } cases[] = {
        {"Firefox ESR's window", "Navigator", "firefox-esr", "browser", normal, false, true},
        {"Firefox ESR's Library", "Places", "firefox-esr", "Organizer", normal, false, false},
        {"Chromium's window", "chromium", "Chromium", "browser", normal, false, true},
        {"Chromium's pop-up", "chromium", "Chromium", "pop-up", normal, false, false},
        {"a file dialog of Chromium", "chromium", "Chromium", "GtkFileChooserDialog", dialog, true,
         false},
        {"a dialog that keeps the browser's role", "Navigator", "firefox-esr", "browser", dialog,
         false, false},
        {"Epiphany's window, without a role or type", "epiphany", "Epiphany", nullptr, None, false,
         true},
        {"a transient window without a role", "epiphany", "Epiphany", nullptr, None, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Window window = XCreateSimpleWindow(display, root, 0, 0, 10, 10, 0, 0, 0);
        QByteArray instance(c.instance), windowClass(c.windowClass);
        XClassHint hint{instance.data(), windowClass.data()};
        XSetClassHint(display, window, &hint);
        if (c.role)
            XChangeProperty(display, window, XInternAtom(display, "WM_WINDOW_ROLE", False),
                            XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(c.role), int(strlen(c.role)));
        if (c.type != None)
            XChangeProperty(display, window, type, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&c.type), 1);
        if (c.transient) XSetTransientForHint(display, window, owner);
        XChangeProperty(display, root, active, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&window), 1);
        XSync(display, False);

        const std::optional<ActiveWindow::Front> front =
            ActiveWindow::front(name, QList<DesktopEntries::Entry>{});
        ASSERT_TRUE(front);
        EXPECT_EQ(front->windowClass, QString::fromUtf8(c.windowClass));
        EXPECT_EQ(front->role, c.role ? QString::fromUtf8(c.role) : QString());
        EXPECT_EQ(KnownBrowsers::isPageWindow(front->role, front->normal), c.pages);
        XDestroyWindow(display, window);
    }
    XDestroyWindow(display, owner);
    XDeleteProperty(display, root, active);
    XCloseDisplay(display);
}

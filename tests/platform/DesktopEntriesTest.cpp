// The desktop's application entries: reading one, shadowing across folders, the visible
// applications, and the applications of the managed windows. The last runs only inside
// tests/support/with-xvfb, in the ActiveWindowOnXvfb suite (CTest: X11ActiveWindowOnXvfb),
// where this test plays the window manager.
#include "platform/DesktopEntries.h"
#include "support/DefaultLocale.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

// After every Qt and GoogleTest header: Xlib's macros would break them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace ixo;

namespace {

void writeEntry(const QString& folder, const QString& file, const QByteArray& body) {
    const QString path = QDir(folder).filePath(file);
    QDir().mkpath(QFileInfo(path).path());
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(body);
}

} // namespace

TEST(DesktopEntriesTest, ReadsTheEntryGroupOnly) {
    test::DefaultLocale locale(QLocale(QStringLiteral("fr_FR")));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    writeEntry(dir.path(), QStringLiteral("notes.desktop"),
               "# Notes\n[Desktop Entry]\nType=Application\nName=Sticky\\sNotes\nName[fr]=Notes "
               "collantes\nNoDisplay=true\nStartupWMClass=Sticky\nCategories=Utility;Office;\n"
               "Actions=new;\n"
               "[Desktop Action new]\nName=New note\nType=Link\nHidden=true\n"
               "Categories=Calculator;\n");
    writeEntry(dir.path(), QStringLiteral("broken.desktop"), "Name=No group at all\n");

    const auto notes = DesktopEntries::read(dir.filePath(QStringLiteral("notes.desktop")));
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->name, QStringLiteral("Notes collantes"));
    EXPECT_EQ(notes->type,
              QStringLiteral("Application")); // the action group's Type is not the entry's
    EXPECT_EQ(notes->wmClass, QStringLiteral("Sticky"));
    EXPECT_EQ(notes->categories, (QStringList{"Utility", "Office"}));
    EXPECT_EQ(notes->actions, (QStringList{"new"}));
    EXPECT_TRUE(notes->noDisplay);
    EXPECT_FALSE(notes->hidden);
    EXPECT_FALSE(notes->isVisibleApplication());
    EXPECT_EQ(DesktopEntries::read(dir.filePath(QStringLiteral("broken.desktop"))), std::nullopt);
    EXPECT_EQ(DesktopEntries::read(dir.filePath(QStringLiteral("missing.desktop"))), std::nullopt);

    locale.set(QLocale::c());
    EXPECT_EQ(DesktopEntries::read(dir.filePath(QStringLiteral("notes.desktop")))->name,
              QStringLiteral("Sticky Notes"));
}

// Entries a user keeps in a folder of their own and links into the applications folder are
// read through the link and listed by the link's name; a link to a FIFO is never waited on.
TEST(DesktopEntriesTest, LinkedEntriesAreReadThroughTheLink) {
    QTemporaryDir applications, dotfiles;
    ASSERT_TRUE(applications.isValid() && dotfiles.isValid());
    writeEntry(dotfiles.path(), QStringLiteral("my-notes.desktop"),
               "[Desktop Entry]\nType=Application\nName=My Notes\nExec=notes\n");
    ASSERT_TRUE(QFile::link(dotfiles.filePath(QStringLiteral("my-notes.desktop")),
                            applications.filePath(QStringLiteral("notes.desktop"))));
    const QString fifo = dotfiles.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(fifo, applications.filePath(QStringLiteral("pipe.desktop"))));

    EXPECT_EQ(DesktopEntries::read(applications.filePath(QStringLiteral("pipe.desktop"))),
              std::nullopt);
    const QList<DesktopEntries::Entry> entries = DesktopEntries::all({applications.path()});
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first().id, QStringLiteral("notes.desktop"));
    EXPECT_EQ(entries.first().name, QStringLiteral("My Notes"));
    const auto found = DesktopEntries::findApplication(QStringLiteral("my notes"), entries);
    ASSERT_TRUE(found);
    EXPECT_EQ(DesktopEntries::commandLine(*found), QStringList{QStringLiteral("notes")});
}

TEST(DesktopEntriesTest, EarlierFoldersShadowLaterOnesAndSubfoldersCount) {
    QTemporaryDir user, system;
    ASSERT_TRUE(user.isValid() && system.isValid());
    // The user's own copy hides a system application; a system one of another id stays.
    writeEntry(user.path(), QStringLiteral("maps.desktop"),
               "[Desktop Entry]\nType=Application\nName=Maps\nHidden=true\n");
    writeEntry(system.path(), QStringLiteral("maps.desktop"),
               "[Desktop Entry]\nType=Application\nName=Maps\n");
    writeEntry(user.path(), QStringLiteral("editor.desktop"),
               "[Desktop Entry]\nType=Application\nName=My Editor\n");
    writeEntry(system.path(), QStringLiteral("editor.desktop"),
               "[Desktop Entry]\nType=Application\nName=Editor\n");
    writeEntry(system.path(), QStringLiteral("kde/konsole.desktop"),
               "[Desktop Entry]\nType=Application\nName=Konsole\n");
    writeEntry(system.path(), QStringLiteral("site.desktop"),
               "[Desktop Entry]\nType=Link\nName=Home Page\n");
    writeEntry(system.path(), QStringLiteral("editor2.desktop"),
               "[Desktop Entry]\nType=Application\nName=Editor\n");

    const auto entries =
        DesktopEntries::all({user.path(), system.path(), user.filePath(QStringLiteral("none"))});
    QStringList ids;
    for (const auto& entry : entries)
        ids.append(entry.id);
    EXPECT_TRUE(ids.contains(QStringLiteral("kde-konsole.desktop")))
        << ids.join(u' ').toStdString();
    EXPECT_EQ(ids.count(QStringLiteral("maps.desktop")), 1);

    QStringList names = DesktopEntries::applicationNames(entries);
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Editor"), QStringLiteral("Konsole"),
                                  QStringLiteral("My Editor")}));

    // A hidden entry names no window either; the subfolder entry is found by its file name.
    EXPECT_EQ(
        DesktopEntries::nameForWindow(QStringLiteral("Maps"), QStringLiteral("maps"), entries),
        std::nullopt);
    EXPECT_EQ(DesktopEntries::nameForWindow(QStringLiteral("kde-konsole"), {}, entries),
              QStringLiteral("Konsole"));
}

TEST(DesktopEntriesTest, ListingAgainSeesAddedRemovedAndEditedEntries) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto names = [&] {
        return DesktopEntries::applicationNames(DesktopEntries::all({dir.path()}));
    };
    writeEntry(dir.path(), QStringLiteral("a.desktop"),
               "[Desktop Entry]\nType=Application\nName=Alpha\n");
    EXPECT_EQ(names(), QStringList{QStringLiteral("Alpha")});
    EXPECT_EQ(names(), QStringList{QStringLiteral("Alpha")})
        << "a second listing of the same files";

    writeEntry(dir.path(), QStringLiteral("b.desktop"),
               "[Desktop Entry]\nType=Application\nName=Beta\n");
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")}));

    // Edited in place: a longer name changes the file's size whatever its time stamp says.
    writeEntry(dir.path(), QStringLiteral("a.desktop"),
               "[Desktop Entry]\nType=Application\nName=Alpha Two\n");
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Alpha Two"), QStringLiteral("Beta")}));

    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("b.desktop"))));
    EXPECT_EQ(names(), QStringList{QStringLiteral("Alpha Two")});
}

TEST(DesktopEntriesTest, NoDisplayNoRunningApplications) {
    EXPECT_TRUE(DesktopEntries::runningApplications({}, QByteArray(":65001")).isEmpty());
}

TEST(ActiveWindowOnXvfb, TheManagedWindowsNameTheRunningApplications) {
    const QByteArray name = qgetenv("DISPLAY");
    ASSERT_FALSE(name.isEmpty());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    writeEntry(dir.path(), QStringLiteral("org.example.Mailer.desktop"),
               "[Desktop Entry]\nType=Application\nName=Mailer\nStartupWMClass=Mailbird\n");
    writeEntry(dir.path(), QStringLiteral("term.desktop"),
               "[Desktop Entry]\nType=Application\nName=Terminal\n");
    const auto entries = DesktopEntries::all({dir.path()});

    Display* display = XOpenDisplay(name.constData());
    ASSERT_NE(display, nullptr);
    const Window root = DefaultRootWindow(display);
    const Atom list = XInternAtom(display, "_NET_CLIENT_LIST", False);
    XDeleteProperty(display, root, list);
    XSync(display, False);
    EXPECT_TRUE(DesktopEntries::runningApplications(entries, name).isEmpty());

    const auto window = [&](const char* instance, const char* windowClass) {
        const Window w = XCreateSimpleWindow(display, root, 0, 0, 10, 10, 0, 0, 0);
        QByteArray i(instance), c(windowClass);
        XClassHint hint{i.data(), c.data()};
        XSetClassHint(display, w, &hint);
        return w;
    };
    const Window terminal = window("term", "Term");
    const Window mail = window("mailbird", "Mailbird");
    const Window unknown = window("probe", "IxoProbe-NoEntry");
    const Window secondTerminal = window("term", "Term");
    const Window gone = window("mailbird", "Mailbird");
    XDestroyWindow(display, gone); // listed, but closed by the time we ask
    const Window windows[] = {terminal, gone, mail, unknown, secondTerminal};
    XChangeProperty(display, root, list, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(windows), 5);
    XSync(display, False);

    EXPECT_EQ(DesktopEntries::runningApplications(entries, name),
              (QStringList{QStringLiteral("Terminal"), QStringLiteral("Mailer")}));
    XDeleteProperty(display, root, list);
    XCloseDisplay(display);
}

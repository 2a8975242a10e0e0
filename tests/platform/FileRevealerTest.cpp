// "Show in Files" on a private session bus (CTest: FileRevealerPrivateBusTest, inside
// tests/support/with-session-bus): a file manager of our own is asked to select the item by its
// address; with none on the bus, the item's folder goes to the desktop opener instead.
#include "platform/FileRevealer.h"

#include "support/EventLoop.h"
#include "support/FakeFileManager.h"
#include "support/RecordingDesktopOpener.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace ixo {
namespace {

class FileRevealerOnPrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        const QByteArray sandbox = qgetenv("IXO_SESSION_BUS_SANDBOX");
        ASSERT_FALSE(sandbox.isEmpty()) << "run through tests/support/with-session-bus";
        ASSERT_EQ(qgetenv("HOME"), sandbox + "/home") << "not the launcher's sandbox";
        ASSERT_TRUE(temp.isValid());
        // A name with a space and a non-ASCII letter, which the address must encode.
        folder = temp.filePath(QStringLiteral("Support f\u00E9"));
        ASSERT_TRUE(QDir().mkpath(folder));
        file = folder + QStringLiteral("/memory.json");
        QFile(file).open(QIODevice::WriteOnly);
    }

    QTemporaryDir temp;
    QString folder;
    QString file;
    test::RecordingDesktopOpener opener;
};

TEST_F(FileRevealerOnPrivateBus, TheFileManagerSelectsAnExistingItemByItsAddress) {
    test::FakeFileManager files;
    ASSERT_TRUE(files.start()) << "cannot own org.freedesktop.FileManager1";
    FileRevealer revealer(opener, QDBusConnection::sessionBus());
    EXPECT_TRUE(revealer.reveal(file));
    ASSERT_TRUE(test::waitUntil([&] { return !files.shown.isEmpty(); }));
    ASSERT_EQ(files.shown.size(), 1);
    EXPECT_EQ(files.shown[0], QStringList{QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)});
    EXPECT_TRUE(files.shown[0][0].startsWith(QStringLiteral("file:///")));
    EXPECT_TRUE(files.shown[0][0].contains(QStringLiteral("Support%20f%C3%A9")));
    EXPECT_TRUE(opener.opened.isEmpty());

    // A missing file never reaches the file manager: its folder opens.
    EXPECT_TRUE(revealer.reveal(folder + QStringLiteral("/places.json")));
    EXPECT_EQ(opener.opened, QList<QUrl>{QUrl::fromLocalFile(folder)});
    EXPECT_EQ(files.shown.size(), 1);
}

TEST_F(FileRevealerOnPrivateBus, WithoutAFileManagerTheFolderOpensInstead) {
    FileRevealer revealer(opener, QDBusConnection::sessionBus());
    bool fellBack = false;
    QObject::connect(&revealer, &FileRevealer::fellBack, [&] { fellBack = true; });
    EXPECT_TRUE(revealer.reveal(file));
    ASSERT_TRUE(test::waitUntil([&] { return fellBack; }));
    EXPECT_EQ(opener.opened, QList<QUrl>{QUrl::fromLocalFile(folder)});
}

} // namespace
} // namespace ixo

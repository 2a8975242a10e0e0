// A whole update on loopback: the feed read a minute after start, the release fetched,
// checked and readied, installed on the second quiet tick by a real exchange with the install
// folder, the old copy moved to a real trash, and the new program started by the relaunch
// watcher only once the old process has gone. Time is virtual; the processes and files are real.
#include "service/ReleaseUpdater.h"

#include "base/AppPaths.h"
#include "base/Worker.h"
#include "platform/AppRelaunch.h"
#include "platform/LoginItem.h"
#include "settings/Settings.h"
#include "support/EventLoop.h"
#include "support/FakeBackend.h"
#include "support/FileContents.h"
#include "support/LogFolder.h"
#include "support/ReleaseArchives.h"
#include "support/ScopedEnvironment.h"
#include "support/VirtualClock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ixo;
using test::FakeBackend;
using State = Updater::State;

namespace {

void putFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

} // namespace

TEST(UpdateEndToEndTest, FeedToRestartIntoTheNewCopyAfterTheOldProcessHasGone) {
    test::VirtualClock clock;
    test::LogFolder temp;
    ASSERT_TRUE(temp.isValid());
    const auto at = [&](const QString& relative) { return temp.filePath(relative); };
    AppPaths::overrideSupport(at("support"));
    // The trash is the one of a home of the test's own.
    test::ScopedEnvironment home("HOME", QFile::encodeName(at("home")));
    test::ScopedEnvironment data("XDG_DATA_HOME", QFile::encodeName(at("data")));
    const QString identifier = ReleaseUpdater::identifier;

    // The running copy was unpacked by hand in Downloads, where it can't be replaced; an older
    // per-user install is where the update goes.
    // The user's data folder (the trash's home) and /opt exist; /opt can't be written.
    QDir().mkpath(at("data"));
    QDir().mkpath(at("opt"));
    const QString downloads = at("Downloads/ixo");
    const QString installed = at("home/.local/opt/ixo");
    for (const QString& copy : {downloads, installed}) {
        putFile(copy + "/bin/ixo", "old program");
        putFile(copy + "/build-info.json", test::ReleaseArchives::buildInfo(7, identifier, "1.0"));
    }

    // The old process, a child that lives until it is told to quit.
    QProcess old;
    old.start(QStringLiteral("/bin/sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(old.waitForStarted());
    const qint64 oldPid = old.processId();

    // The new program notes whether the old process was still there, then its arguments.
    const QString record = at("record");
    const QByteArray recorder =
        "#!/bin/sh\n"
        "if /bin/kill -0 " +
        QByteArray::number(oldPid) + " 2>/dev/null; then echo alive; else echo gone; fi > \"" +
        QFile::encodeName(record) +
        ".part\"\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"" +
        QFile::encodeName(record) + ".part\"\nmv \"" + QFile::encodeName(record) + ".part\" \"" +
        QFile::encodeName(record) + "\"\n";

    FakeBackend backend;
    test::ReleaseArchives archives;
    const QByteArray archive =
        test::ReleaseArchives::archive(test::ReleaseArchives::program(42, identifier, recorder));
    const Release release = archives.release(
        archive, 42, backend.url(FakeBackend::releaseArchiveRoute).toString(), "2.0");
    backend.onUpdateFeed(FakeBackend::Reply::json(200, release.toJson()));
    backend.onReleaseArchive(FakeBackend::Reply::text(200, archive, "application/x-xz"));

    Settings settings(std::make_unique<QSettings>(at("ixo.conf"), QSettings::IniFormat),
                      Settings::Environment{[] { return QString(); },
                                            LoginItem(at("autostart"), downloads + "/bin/ixo")});
    ReleaseUpdater::Parts parts;
    parts.feed = backend.url(FakeBackend::updateFeedRoute);
    parts.support = at("support");
    parts.running = downloads;
    parts.version = QStringLiteral("1.0");
    parts.build = 7;
    parts.trust = {archives.publicKey(), identifier};
    parts.folders = {at("opt"), at("home/.local/opt")};
    const QSet<QString> unwritable{downloads, at("Downloads"), at("opt")};
    parts.writable = [&](const QString& path) {
        return !unwritable.contains(QDir::cleanPath(path));
    };
    parts.libc = QStringLiteral("2.36");
    parts.home = at("home");
    parts.settings = &settings;
    parts.worker = std::make_shared<Worker>(QStringLiteral("updates end to end"));
    parts.relaunch = [oldPid](const QString& program, const QStringList& arguments) {
        return AppRelaunch::after(oldPid, program, arguments, 0.2);
    };
    bool quitAsked = false;
    parts.quit = [&] { quitAsked = true; };
    parts.trash = [](const QString& path) -> std::optional<QString> {
        QFile copy(path);
        if (copy.moveToTrash()) return std::nullopt;
        return copy.errorString();
    };
    ReleaseUpdater updater(std::move(parts));
    bool busy = false;
    updater.setBusyTest([&] { return busy; });

    // The first check a minute after start: the release is fetched and readied.
    updater.start();
    clock.advance(seconds(60));
    ASSERT_TRUE(test::waitUntil(
        [&] { return updater.state() == State::ready || updater.state() == State::failed; }));
    ASSERT_EQ(updater.state(), State::ready) << updater.summary().toStdString();
    EXPECT_EQ(backend.releaseArchiveBuilds(), QStringList{"42"});

    // Two quiet ticks a minute apart; the first changes nothing.
    clock.advance(seconds(60));
    EXPECT_EQ(updater.state(), State::ready);
    EXPECT_FALSE(quitAsked);
    clock.advance(seconds(60));
    ASSERT_TRUE(quitAsked);
    EXPECT_EQ(updater.state(), State::installing);

    // The new copy took the install's place; the copy it replaced is gone, and so is the
    // download.
    EXPECT_EQ(test::fileBytes(installed + "/bin/ixo"), recorder);
    EXPECT_TRUE(QFileInfo(installed + "/bin/ixo").isExecutable());
    EXPECT_EQ(QDir(at("home/.local/opt")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"ixo"});
    EXPECT_FALSE(QFileInfo::exists(at("support/Updates")));
    EXPECT_EQ(settings.storedValue("updatedTo"), QVariant("2.0"));
    // The hand-unpacked copy went to the user's trash, with its note.
    EXPECT_FALSE(QFileInfo::exists(downloads));
    EXPECT_EQ(test::fileBytes(at("data/Trash/files/ixo/bin/ixo")), QByteArray("old program"));
    EXPECT_TRUE(test::fileBytes(at("data/Trash/info/ixo.trashinfo")).contains("Path="));
    // The command and the desktop entry name the new copy.
    EXPECT_EQ(QFileInfo(at("home/.local/bin/ixo")).symLinkTarget(), installed + "/bin/ixo");
    EXPECT_TRUE(test::fileBytes(at("home/.local/share/applications/ixo.desktop"))
                    .contains(installed.toUtf8()));

    // Nothing starts while the old process lives; once it has gone the new program runs.
    EXPECT_FALSE(QFile::exists(record));
    old.terminate();
    ASSERT_TRUE(old.waitForFinished());
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(record); }));
    EXPECT_EQ(test::fileBytes(record), QByteArray("gone\n"));
}

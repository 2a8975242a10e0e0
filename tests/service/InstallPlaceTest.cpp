// Where an update may go: the copy's own install, the folders for everyone and for this user,
// what may be replaced and trashed, the system a release needs, and the atomic exchange.
#include "service/InstallPlace.h"

#include "platform/FolderSwap.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ixo;

namespace {

void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(path.toUtf8());
}

} // namespace

TEST(InstallPlaceTest, OnlyAnUpdaterManagedFolderCountsAsAnInstall) {
    QTemporaryDir temp;
    const QString installed = temp.filePath(QStringLiteral("opt/ixo"));
    touch(installed + QStringLiteral("/bin/ixo"));
    touch(installed + QStringLiteral("/build-info.json"));
    touch(temp.filePath(QStringLiteral("usr/bin/ixo")));
    touch(temp.filePath(QStringLiteral("build/ixo")));
    touch(temp.filePath(QStringLiteral("bare/bin/ixo")));

    struct Case {
        const char* name;
        QString executable;
        std::optional<QString> install;
    };
    const Case cases[] = {
        {"an install folder", installed + QStringLiteral("/bin/ixo"), installed},
        {"a package's /usr/bin", temp.filePath(QStringLiteral("usr/bin/ixo")), std::nullopt},
        {"a build tree", temp.filePath(QStringLiteral("build/ixo")), std::nullopt},
        {"bin/ixo without build-info.json", temp.filePath(QStringLiteral("bare/bin/ixo")),
         std::nullopt},
        {"another program's name", installed + QStringLiteral("/bin/other"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InstallPlace::installOf(c.executable), c.install);
    }
    EXPECT_EQ(InstallPlace::folders().first(), QStringLiteral("/opt"));
    EXPECT_TRUE(InstallPlace::folders().last().endsWith(QStringLiteral("/.local/opt")));
}

TEST(InstallPlaceTest, TheTargetIsTheRunningCopyOrTheFirstFolderThatTakesIt) {
    QTemporaryDir temp;
    const QString root = temp.path();
    const QString system = root + QStringLiteral("/opt");
    const QString user = root + QStringLiteral("/home/.local/opt");
    const QString running = root + QStringLiteral("/Downloads/ixo");
    QDir().mkpath(running);
    QDir().mkpath(root + QStringLiteral("/home"));

    struct Case {
        const char* name;
        // What exists beside the folders made above, and what this user may write.
        QStringList made;
        QSet<QString> writable;
        std::optional<QString> target;
    };
    const Case cases[] = {
        {"the running copy can be replaced: updated where it is",
         {},
         {root + "/Downloads", running},
         running},
        {"its folder can't be written: the system folder takes it",
         {system},
         {running, system},
         system + "/ixo"},
        {"a copy in the system folder that can't be replaced: the home folder's parent decides",
         {system + "/ixo"},
         {system, root + "/home/.local"},
         user + "/ixo"},
        {"the home folder's opt exists but can't be written",
         {user},
         {root + "/home/.local"},
         std::nullopt},
        {"nothing writable at all", {system}, {}, std::nullopt},
        {"a copy in the home folder that can be replaced",
         {user + "/ixo"},
         {user, user + "/ixo"},
         user + "/ixo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(system).removeRecursively();
        QDir(root + QStringLiteral("/home/.local")).removeRecursively();
        for (const QString& path : c.made)
            QDir().mkpath(path);
        const auto writable = [&](const QString& path) { return c.writable.contains(path); };
        EXPECT_EQ(InstallPlace::installTarget(running, {system, user}, writable), c.target);
    }
}

TEST(InstallPlaceTest, ReleasesAskForACLibraryAndOldCopiesAreTrashedOnlyOutsideTheFolders) {
    struct System {
        std::optional<QString> minimum;
        bool runs;
    };
    const System systems[] = {
        {std::nullopt, true},
        {QStringLiteral("2.36"), true},
        {QStringLiteral("2.37"), false},
        {QStringLiteral("2.x.40"), false}, // read as 2.40.0
        {QStringLiteral("beta"), true},
        {QStringLiteral(""), true},
        {QStringLiteral("99"), false},
        {QStringLiteral("2.36.0.9"), true},
    };
    for (const System& s : systems) {
        SCOPED_TRACE(s.minimum.value_or(QStringLiteral("(none)")).toStdString());
        EXPECT_EQ(InstallPlace::runsOn(s.minimum, QStringLiteral("2.36")), s.runs);
    }
    EXPECT_FALSE(FolderSwap::libcVersion().isEmpty());

    const QStringList folders{QStringLiteral("/opt"), QStringLiteral("/home/al/.local/opt")};
    EXPECT_TRUE(InstallPlace::mayTrash("/home/al/Downloads/ixo", "/opt/ixo", folders, true));
    EXPECT_FALSE(InstallPlace::mayTrash("/home/al/Downloads/ixo", "/opt/ixo", folders, false));
    EXPECT_FALSE(InstallPlace::mayTrash("/opt/ixo", "/home/al/.local/opt/ixo", folders, true));
    EXPECT_FALSE(InstallPlace::mayTrash("/opt/ixo/", "/opt/ixo", folders, true));
}

TEST(FolderSwapTest, ExchangeSwapsTwoFoldersAtOnceAndRefusesAMissingOne) {
    QTemporaryDir temp;
    const QString installed = temp.filePath(QStringLiteral("ixo"));
    const QString staged = temp.filePath(QStringLiteral("staged"));
    touch(installed + QStringLiteral("/old"));
    touch(staged + QStringLiteral("/new"));
    ASSERT_TRUE(FolderSwap::sameFileSystem(installed, staged));
    EXPECT_EQ(FolderSwap::exchange(staged, installed), std::nullopt);
    EXPECT_TRUE(QFile::exists(installed + QStringLiteral("/new")));
    EXPECT_TRUE(QFile::exists(staged + QStringLiteral("/old")));

    EXPECT_NE(FolderSwap::exchange(temp.filePath(QStringLiteral("missing")), installed),
              std::nullopt);
    EXPECT_TRUE(QFile::exists(installed + QStringLiteral("/new")));
    EXPECT_FALSE(FolderSwap::sameFileSystem(temp.filePath(QStringLiteral("missing")), installed));
}

// Application icons by name over a temporary data folder: desktop entries in a user's and a
// system's applications folder, and a hicolor theme of the test's own.
#include "pages/AppIcons.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ixo {
namespace {

class AppIconsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(QDir(root()).mkpath(QStringLiteral("user/applications")));
        ASSERT_TRUE(QDir(root()).mkpath(QStringLiteral("system/applications")));
        ASSERT_TRUE(QDir(root()).mkpath(QStringLiteral("icons/hicolor/48x48/apps")));
        write(QStringLiteral("icons/hicolor/index.theme"),
              "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n"
              "[48x48/apps]\nSize=48\nContext=Applications\nType=Fixed\n");
        for (const char* name : {"ixo-red", "ixo-blue", "ixo-late"})
            picture(QStringLiteral("icons/hicolor/48x48/apps/%1.png").arg(QLatin1String(name)));
        savedPaths = QIcon::themeSearchPaths();
        savedTheme = QIcon::themeName();
        QIcon::setThemeSearchPaths({root() + QStringLiteral("/icons")});
        // As on the offscreen platform and a bare X server: no theme until the look-up sets one.
        QIcon::setThemeName(QString());
    }

    void TearDown() override {
        QIcon::setThemeSearchPaths(savedPaths);
        QIcon::setThemeName(savedTheme);
    }

    QString root() const { return folder.path(); }

    void write(const QString& relative, const QByteArray& content) {
        QFile file(root() + QLatin1Char('/') + relative);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    void picture(const QString& relative) {
        QImage image(48, 48, QImage::Format_ARGB32);
        image.fill(QColor(200, 40, 40));
        ASSERT_TRUE(image.save(root() + QLatin1Char('/') + relative));
    }

    void entry(const QString& where, const QString& file, const QString& name,
               const QString& icon) {
        write(where + QStringLiteral("/applications/") + file,
              QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=true\nIcon=%2\n")
                  .arg(name, icon)
                  .toUtf8());
    }

    AppIcons icons() {
        const QStringList folders{root() + QStringLiteral("/user/applications"),
                                  root() + QStringLiteral("/system/applications")};
        return AppIcons([folders] { return DesktopEntries::all(folders); });
    }

    QTemporaryDir folder;
    QStringList savedPaths;
    QString savedTheme;
};

TEST_F(AppIconsTest, FindsTheEntrysThemeIconByTrimmedNameAndKeepsHits) {
    entry(QStringLiteral("system"), QStringLiteral("editor.desktop"), QStringLiteral("Text Editor"),
          QStringLiteral("ixo-red"));
    AppIcons lookup = icons();

    const std::optional<QIcon> icon = lookup.icon(QStringLiteral(" \tText Editor \u00a0"));
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->name(), QStringLiteral("ixo-red"));
    EXPECT_EQ(QIcon::themeName(), QStringLiteral("hicolor"));
    EXPECT_FALSE(icon->pixmap(QSize(34, 34)).isNull());
    // A line break is not trimmed: no application has that name.
    EXPECT_FALSE(lookup.icon(QStringLiteral("Text Editor\n")));

    // Cached under the trimmed name: uninstalling the application doesn't take it away.
    ASSERT_TRUE(QFile::remove(root() + QStringLiteral("/system/applications/editor.desktop")));
    EXPECT_TRUE(lookup.icon(QStringLiteral("Text Editor")));
    EXPECT_FALSE(icons().icon(QStringLiteral("Text Editor")));
}

TEST_F(AppIconsTest, MissesAreNotKeptSoALaterInstallShows) {
    AppIcons lookup = icons();
    EXPECT_FALSE(lookup.icon(QStringLiteral("Late App")));
    entry(QStringLiteral("user"), QStringLiteral("late.desktop"), QStringLiteral("Late App"),
          QStringLiteral("ixo-late"));
    const std::optional<QIcon> icon = lookup.icon(QStringLiteral("Late App"));
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->name(), QStringLiteral("ixo-late"));
}

TEST_F(AppIconsTest, TheUsersOwnEntryWins) {
    entry(QStringLiteral("system"), QStringLiteral("viewer.desktop"), QStringLiteral("Viewer"),
          QStringLiteral("ixo-blue"));
    entry(QStringLiteral("user"), QStringLiteral("viewer.desktop"), QStringLiteral("Viewer"),
          QStringLiteral("ixo-red"));
    const std::optional<QIcon> icon = icons().icon(QStringLiteral("Viewer"));
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->name(), QStringLiteral("ixo-red"));
}

TEST_F(AppIconsTest, IconFilesAndWhatFindsNothing) {
    picture(QStringLiteral("photo.png"));
    entry(QStringLiteral("system"), QStringLiteral("photos.desktop"), QStringLiteral("Photos"),
          root() + QStringLiteral("/photo.png"));
    entry(QStringLiteral("system"), QStringLiteral("relative.desktop"), QStringLiteral("Relative"),
          QStringLiteral("icons/hicolor/48x48/apps/ixo-red.png"));
    entry(QStringLiteral("system"), QStringLiteral("gone.desktop"), QStringLiteral("Gone"),
          root() + QStringLiteral("/missing.png"));
    entry(QStringLiteral("system"), QStringLiteral("unthemed.desktop"), QStringLiteral("Unthemed"),
          QStringLiteral("ixo-not-in-any-theme"));
    // Entries whose names would match if names with "/" or ".." were looked up at all.
    entry(QStringLiteral("system"), QStringLiteral("slash.desktop"), QStringLiteral("Tools/Editor"),
          QStringLiteral("ixo-red"));
    entry(QStringLiteral("system"), QStringLiteral("dots.desktop"), QStringLiteral("Notes..Pro"),
          QStringLiteral("ixo-red"));
    AppIcons lookup = icons();

    EXPECT_TRUE(lookup.icon(QStringLiteral("Photos")));
    for (const char* name : {"", "   ", "Relative", "Gone", "Unthemed", "Nothing Installed",
                             "Tools/Editor", "Notes..Pro", "../../icons", "/usr/bin/true"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(lookup.icon(QString::fromUtf8(name)));
    }
}

} // namespace
} // namespace ixo

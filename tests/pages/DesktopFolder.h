#pragma once

// A desktop of the test's own: a temporary XDG data folder with a user's and a system's
// applications folder and a hicolor icon theme, made the desktop's (XDG_DATA_HOME and
// XDG_DATA_DIRS, the icon theme's search path) while the object lives. The window's own symbols
// (the desktop's Adwaita icons) stay reachable through a link in the system folder; the
// machine's applications do not.
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ixo::test {

class DesktopFolder {
public:
    DesktopFolder() {
        EXPECT_TRUE(folder.isValid());
        QDir(root()).mkpath(QStringLiteral("user/applications"));
        QDir(root()).mkpath(QStringLiteral("system/applications"));
        QDir(root()).mkpath(QStringLiteral("icons/hicolor/48x48/apps"));
        write(QStringLiteral("icons/hicolor/index.theme"),
              "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n"
              "[48x48/apps]\nSize=48\nContext=Applications\nType=Fixed\n");
        const QString symbols = QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                                       QStringLiteral("icons/Adwaita"),
                                                       QStandardPaths::LocateDirectory);
        QDir(root()).mkpath(QStringLiteral("system/icons"));
        if (!symbols.isEmpty())
            QFile::link(symbols, root() + QStringLiteral("/system/icons/Adwaita"));
        savedHome = qgetenv("XDG_DATA_HOME");
        savedDirs = qgetenv("XDG_DATA_DIRS");
        qputenv("XDG_DATA_HOME", (root() + QStringLiteral("/user")).toUtf8());
        qputenv("XDG_DATA_DIRS", (root() + QStringLiteral("/system")).toUtf8());
        savedPaths = QIcon::themeSearchPaths();
        savedTheme = QIcon::themeName();
        QIcon::setThemeSearchPaths({root() + QStringLiteral("/icons")});
        QIcon::setThemeName(QStringLiteral("hicolor"));
    }
    ~DesktopFolder() {
        restore("XDG_DATA_HOME", savedHome);
        restore("XDG_DATA_DIRS", savedDirs);
        QIcon::setThemeSearchPaths(savedPaths);
        QIcon::setThemeName(savedTheme);
    }
    DesktopFolder(const DesktopFolder&) = delete;
    DesktopFolder& operator=(const DesktopFolder&) = delete;

    QString root() const { return folder.path(); }
    QString userApplications() const { return root() + QStringLiteral("/user/applications"); }
    QString systemApplications() const { return root() + QStringLiteral("/system/applications"); }
    QStringList folders() const { return {userApplications(), systemApplications()}; }

    void write(const QString& relative, const QByteArray& content) {
        const QString path = root() + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    // A square icon of one colour in the theme.
    void icon(const QString& name, const QColor& colour) {
        QImage image(48, 48, QImage::Format_ARGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(root() + QStringLiteral("/icons/hicolor/48x48/apps/") + name +
                               QStringLiteral(".png")));
    }

    // An application entry in the system's folder (`where` "user" for the user's).
    void entry(const QString& file, const QString& name, const QString& icon = {},
               const QByteArray& extra = {}, const QString& where = QStringLiteral("system")) {
        QByteArray text =
            "[Desktop Entry]\nType=Application\nName=" + name.toUtf8() + "\nExec=true\n";
        if (!icon.isEmpty()) text += "Icon=" + icon.toUtf8() + "\n";
        write(where + QStringLiteral("/applications/") + file, text + extra);
    }

private:
    static void restore(const char* name, const QByteArray& value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    QTemporaryDir folder;
    QByteArray savedHome, savedDirs;
    QStringList savedPaths;
    QString savedTheme;
};

} // namespace ixo::test

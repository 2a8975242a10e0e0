// "--render-previews" in the real binary, offscreen in a home of its own: every picture under
// its name at its size, the user's settings file byte for byte as it was (the run switches
// Ultra Fast, routine noticing and the sidebar on its own copy), and a folder that cannot be
// written fails the run with a line per picture.
#include "support/ChildEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace {

// Every picture and its size in pixels; a height of 0: the page's own.
std::map<QString, QSize> expectedPictures() {
    std::map<QString, QSize> pictures;
    const std::pair<const char*, int> islands[] = {{"1-listening", 110},
                                                   {"2-starting-work", 110},
                                                   {"3-working", 110},
                                                   {"4-speaking", 110},
                                                   {"4b-thinking", 110},
                                                   {"4d-asking", 150},
                                                   {"4e-resting", 110},
                                                   {"4c-muted", 110},
                                                   {"6-typing", 130},
                                                   {"7-automation", 130},
                                                   {"8-you-have-the-controls", 140},
                                                   {"8b-holding-off", 140}};
    for (const auto& [name, height] : islands)
        pictures[QStringLiteral("island-%1.png").arg(QLatin1String(name))] = QSize(560, height);
    pictures[QStringLiteral("edge-glow.png")] = QSize(1512, 982);
    pictures[QStringLiteral("cursor-glow.png")] = QSize(400, 130);
    for (const char* name :
         {"signin-light", "signin-dark", "home-light", "workflows-light", "automations-light",
          "memory-light", "home-dark", "home-collapsed-light", "settings-general-light",
          "settings-models-light", "settings-permissions-light", "settings-account-light",
          "settings-privacy-light", "chrome", "chrome-update", "chrome-updating"})
        pictures[QStringLiteral("window-%1.png").arg(QLatin1String(name))] = QSize(1060, 720);
    for (const char* name : {"settings-general-page", "settings-general-update",
                             "settings-models-ultrafast-off", "settings-models-ultrafast-on"})
        pictures[QStringLiteral("%1.png").arg(QLatin1String(name))] = QSize(720, 0);
    const std::pair<const char*, int> pages[] = {{"window-workflows-expanded", 900},
                                                 {"routines-workflows-off", 760},
                                                 {"routines-turn-on", 620},
                                                 {"routines-privacy-off", 1300},
                                                 {"routines-workflows-noticed", 1700},
                                                 {"routines-workflows-noticed-dark", 1700},
                                                 {"routines-privacy-on", 1700},
                                                 {"routines-paused", 300},
                                                 {"routines-watching", 300},
                                                 {"routines-home-card", 360},
                                                 {"routines-home-invitation", 200},
                                                 {"automations-empty", 1000},
                                                 {"automations-list", 1500},
                                                 {"automations-list-dark", 900},
                                                 {"automations-home-up-next", 160},
                                                 {"memory-places-light", 0},
                                                 {"memory-places-dark", 0},
                                                 {"memory-places-none", 0}};
    for (const auto& [name, height] : pages)
        pictures[QStringLiteral("%1.png").arg(QLatin1String(name))] = QSize(760, height);
    return pictures;
}

struct Finished {
    int status = -1;
    QString output;
};

Finished renderInto(const QString& home, const QString& folder) {
    QProcess ixo;
    ixo.setProcessEnvironment(ixo::test::childEnvironment(home));
    ixo.start(QStringLiteral(IXO_BINARY), {QStringLiteral("--render-previews"), folder});
    if (!ixo.waitForFinished(240000)) return {};
    return {ixo.exitStatus() == QProcess::NormalExit ? ixo.exitCode() : -1,
            QString::fromUtf8(ixo.readAllStandardOutput())};
}

TEST(RenderPreviewsTest, WritesEveryPictureAtItsSizeAndLeavesTheSettingsAsTheyWere) {
    QTemporaryDir home;
    const QString settingsFile = home.filePath(QStringLiteral("config/Ixo/Ixo.conf"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(settingsFile).path()));
    // Keys in an order the settings would not write them in, with the three the run switches.
    const QByteArray settings = "[General]\nsidebarCollapsed=true\nnoticeRoutines=true\n"
                                "userName=Ada\nultraFast=false\n";
    QFile file(settingsFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(settings);
    file.close();

    const QString folder = home.filePath(QStringLiteral("previews/new"));
    const Finished run = renderInto(home.path(), folder);
    EXPECT_EQ(run.status, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.endsWith(QStringLiteral("Rendered previews to ") + folder +
                                    QStringLiteral("\n")))
        << run.output.toStdString();

    const std::map<QString, QSize> expected = expectedPictures();
    std::map<QString, QSize> written;
    for (const QString& name : QDir(folder).entryList(QDir::Files))
        written[name] = QImageReader(QDir(folder).filePath(name)).size();
    for (const auto& [name, size] : expected) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_EQ(written.count(name), 1u);
        EXPECT_EQ(written[name].width(), size.width());
        if (size.height() > 0) {
            EXPECT_EQ(written[name].height(), size.height());
        } else {
            EXPECT_GT(written[name].height(), 100);
        }
    }
    for (const auto& [name, size] : written)
        EXPECT_EQ(expected.count(name), 1u) << "unexpected " << name.toStdString();

    // The window's pictures hold their pages, not the page header alone: what the window makes
    // between frames is finished before a picture is taken.
    for (const char* page :
         {"window-home-light.png", "window-memory-light.png", "window-automations-light.png"}) {
        SCOPED_TRACE(page);
        const QImage picture(QDir(folder).filePath(QString::fromLatin1(page)));
        ASSERT_FALSE(picture.isNull());
        // Below the page's header, in the content panel.
        QSet<QRgb> colours;
        for (int y = 200; y < 500; y += 3)
            for (int x = 300; x < 900; x += 3)
                colours.insert(picture.pixel(x, y));
        EXPECT_GT(colours.size(), 8);
    }

    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), settings);
    // And nothing else is left in the settings folder: no autostart entry, no copy.
    QStringList left;
    QDirIterator files(home.filePath(QStringLiteral("config")), QDir::Files | QDir::Hidden,
                       QDirIterator::Subdirectories);
    while (files.hasNext())
        left << files.next();
    EXPECT_EQ(left, QStringList{settingsFile});
}

TEST(RenderPreviewsTest, AFolderThatCannotBeWrittenFailsTheRun) {
    QTemporaryDir home;
    const QString blocker = home.filePath(QStringLiteral("taken"));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const Finished run = renderInto(home.path(), blocker);
    EXPECT_EQ(run.status, 1);
    const QStringList lines = run.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    qsizetype failed = 0;
    for (const QString& line : lines)
        if (line.startsWith(QStringLiteral("Couldn't write ") + blocker + QStringLiteral("/")))
            ++failed;
    EXPECT_EQ(failed, qsizetype(expectedPictures().size())) << run.output.toStdString();
    EXPECT_FALSE(QFileInfo(blocker).isDir());
}

} // namespace

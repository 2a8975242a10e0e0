// The real `ixo --render-onboarding <folder>` offscreen, in a home of its own (data, settings,
// cache, runtime and temporary folders, and no applications installed, so the practice requests
// are worded the same everywhere): every tour screen and guide card at its size and as its
// golden picture shows it, the user's settings file as it was, nothing left behind; and a
// folder it cannot write into, which fails the run with a line for each picture.
#include "support/ChildEnvironment.h"
#include "support/Golden.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct RenderRun {
    int status = -1;
    QStringList lines;
};

class RenderOnboardingBinary : public ::testing::Test {
protected:
    QString path(const char* relative) const { return home.filePath(QString::fromUtf8(relative)); }

    RenderRun run(const QString& folder) {
        QProcessEnvironment env = ixo::test::childEnvironment(ixo::test::ChildFolders{
            path("data"), path("config"), path("runtime"), QStringLiteral("offscreen")});
        env.insert(QStringLiteral("XDG_CACHE_HOME"), path("cache"));
        // No default browser or file manager: the practice requests' words name none.
        EXPECT_TRUE(QDir().mkpath(path("system")));
        env.insert(QStringLiteral("XDG_DATA_DIRS"), path("system"));
        env.insert(QStringLiteral("XDG_CONFIG_DIRS"), path("system"));
        EXPECT_TRUE(QDir().mkpath(path("tmp")));
        env.insert(QStringLiteral("TMPDIR"), path("tmp"));
        QProcess ixo;
        ixo.setProcessEnvironment(env);
        ixo.setProcessChannelMode(QProcess::MergedChannels);
        ixo.start(QStringLiteral(IXO_BINARY), {QStringLiteral("--render-onboarding"), folder});
        EXPECT_TRUE(ixo.waitForStarted(30000));
        const bool ended = ixo.waitForFinished(240000);
        EXPECT_TRUE(ended) << "the renderer did not end";
        if (!ended) {
            ixo.kill();
            ixo.waitForFinished(10000);
        }
        EXPECT_EQ(ixo.exitStatus(), QProcess::NormalExit);
        RenderRun outcome;
        outcome.status = ixo.exitCode();
        outcome.lines =
            QString::fromUtf8(ixo.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return outcome;
    }

    QByteArray digest(const QString& file) const {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly)) return {};
        return QCryptographicHash::hash(in.readAll(), QCryptographicHash::Sha256);
    }

    QTemporaryDir home;
};

TEST_F(RenderOnboardingBinary, DrawsEveryScreenAndLeavesTheUsersSettingsAsTheyWere) {
    // A user halfway through the tour, with a key of their own.
    const QString conf = path("config/Ixo/Ixo.conf");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(conf).path()));
    {
        QFile out(conf);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("[General]\nonboardingStep=microphone\nwakeWord=true\n");
    }
    const QByteArray before = digest(conf);

    const QString folder = path("pictures/tour");
    const RenderRun outcome = run(folder);
    EXPECT_EQ(outcome.status, 0) << outcome.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(outcome.lines.contains(QStringLiteral("Rendered the tour to ") + folder))
        << outcome.lines.join(QLatin1Char('\n')).toStdString();

    const struct {
        const char* name;
        QSize size;
    } pictures[] = {
        {"tour-1-welcome", {620, 360}},
        {"tour-2-account", {620, 360}},
        {"tour-3-microphone", {620, 360}},
        {"tour-3b-microphone-granted", {620, 360}},
        {"tour-4-accessibility", {620, 360}},
        {"tour-4b-accessibility-waiting", {620, 360}},
        {"tour-4c-accessibility-granted", {620, 360}},
        {"tour-5-screen", {620, 360}},
        {"tour-5b-screen-waiting", {620, 360}},
        {"tour-5c-screen-restarting", {620, 360}},
        {"tour-5d-screen-back", {620, 360}},
        {"tour-6-shortcut", {620, 360}},
        {"tour-6b-shortcut-first-tap", {620, 360}},
        {"tour-6c-shortcut-awake", {620, 360}},
        {"tour-7-try-it", {620, 360}},
        {"tour-7b-try-it-going", {620, 360}},
        {"tour-7c-try-it-all-done", {620, 360}},
        {"tour-8-done", {620, 360}},
        // The card, 296 x 136, with 24 around it.
        {"guide-drag", {344, 184}},
        {"guide-microphone", {344, 184}},
        {"guide-done", {344, 184}},
    };
    QStringList expected;
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.name);
        const QString file = QString::fromLatin1(p.name) + QStringLiteral(".png");
        expected << file;
        const QImage picture(QDir(folder).filePath(file));
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.size(), p.size);
        EXPECT_EQ(picture.devicePixelRatio(), 1.0);
        // What the state shows: its page, its grant's progress, the island open or not.
        EXPECT_TRUE(ixo::test::matchesGolden(picture, QStringLiteral("render-onboarding/") +
                                                          QString::fromLatin1(p.name)));
    }
    expected.sort();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name), expected);

    // The user's settings file is as it was, and the private ones are gone with their folder.
    EXPECT_EQ(digest(conf), before);
    EXPECT_EQ(QDir(path("config/Ixo")).entryList(QDir::Files), QStringList{"Ixo.conf"});
    EXPECT_EQ(QDir(path("tmp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

TEST_F(RenderOnboardingBinary, APictureItCannotWriteFailsTheRun) {
    // The folder's place is taken by a file: nothing can be written under it.
    const QString folder = path("taken");
    {
        QFile out(folder);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    }
    const RenderRun outcome = run(folder);
    EXPECT_EQ(outcome.status, 1);
    const QString welcome =
        QStringLiteral("Couldn't write ") + folder + QStringLiteral("/tour-1-welcome.png: ");
    const QString card =
        QStringLiteral("Couldn't write ") + folder + QStringLiteral("/guide-done.png: ");
    bool sawWelcome = false;
    bool sawCard = false;
    for (const QString& line : outcome.lines) {
        // Each line gives its reason after the file.
        if (line.startsWith(welcome) && line.size() > welcome.size()) sawWelcome = true;
        if (line.startsWith(card) && line.size() > card.size()) sawCard = true;
    }
    EXPECT_TRUE(sawWelcome) << outcome.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(sawCard) << outcome.lines.join(QLatin1Char('\n')).toStdString();
    for (const QString& line : outcome.lines)
        EXPECT_FALSE(line.startsWith(QStringLiteral("Rendered the tour"))) << line.toStdString();
}

} // namespace

// The screen and tour snapshots of the real binary on a private X server (CTest: SnapshotsOnXvfb,
// under tests/support/with-xvfb): another client draws a known pattern and the shot shows it
// pixel for pixel at the screen's size; a file that cannot be written and a missing display
// are reported and end the run with 1.
#include "selftest/ScreenSnapshot.h"
#include "support/ChildEnvironment.h"
#include "support/XWindows.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ixo;

namespace {

struct Finished {
    int status = -1;
    QString out;
    QString err;
};

class SnapshotsOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        const QByteArray display = qgetenv("IXO_XVFB_DISPLAY");
        if (display.isEmpty() || qgetenv("DISPLAY") != display)
            GTEST_SKIP() << "needs a private X server: runs only inside tests/support/with-xvfb";
    }

    Finished ixo(const QStringList& arguments, const QProcessEnvironment& env,
                 int timeoutMs = 60000) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(IXO_BINARY), arguments);
        Finished run;
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished(5000);
            ADD_FAILURE() << "ixo " << arguments.join(QLatin1Char(' ')).toStdString()
                          << " did not end";
        }
        run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    QProcessEnvironment environment(const QString& platform = QStringLiteral("xcb")) {
        return test::childEnvironment(
            test::childFoldersIn(folder.filePath(QStringLiteral("home")), platform));
    }

    QTemporaryDir folder;
};

// Four quarters of different colours and a small square off the centre: a shot that is
// shifted, flipped, scaled or of another monitor does not match it.
struct Pattern {
    struct Part {
        QRect area;
        QColor colour;
    };
    std::vector<Part> parts{
        {QRect(0, 0, 640, 400), QColor(0xd0, 0x20, 0x20)},
        {QRect(640, 0, 640, 400), QColor(0x20, 0xb0, 0x30)},
        {QRect(0, 400, 640, 400), QColor(0x20, 0x40, 0xe0)},
        {QRect(640, 400, 640, 400), QColor(0xf0, 0xf0, 0x30)},
        {QRect(700, 150, 90, 50), QColor(0x10, 0x10, 0x10)},
    };
    std::vector<std::unique_ptr<test::XRecordingWindow>> windows;

    void show() {
        for (const Part& part : parts) {
            windows.push_back(std::make_unique<test::XRecordingWindow>(part.area, part.colour));
            windows.back()->raise();
        }
    }
    // The colour the pattern has at `point`: the last part drawn there.
    QColor at(QPoint point) const {
        QColor colour;
        for (const Part& part : parts)
            if (part.area.contains(point)) colour = part.colour;
        return colour;
    }
};

} // namespace

TEST_F(SnapshotsOnXvfb, AShotIsTheScreenAsAnotherClientDrewIt) {
    Pattern pattern;
    pattern.show();
    for (const auto& window : pattern.windows)
        ASSERT_TRUE(window->isOpen());
    const QString path = folder.filePath(QStringLiteral("shot.png"));

    const Finished run = ixo({QStringLiteral("--capture-screen"), path}, environment());
    EXPECT_EQ(run.status, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(run.out.split(QLatin1Char('\n')).contains(QStringLiteral("Saved ") + path))
        << run.out.toStdString();

    const QImage shot(path);
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.size(), QSize(1280, 800));
    int wrong = 0;
    for (int y = 0; y < shot.height(); y += 7)
        for (int x = 0; x < shot.width(); x += 7)
            if (shot.pixelColor(x, y).rgb() != pattern.at(QPoint(x, y)).rgb()) ++wrong;
    EXPECT_EQ(wrong, 0);
    // The corners of the small square, exactly.
    EXPECT_EQ(shot.pixelColor(700, 150).rgb(), QColor(0x10, 0x10, 0x10).rgb());
    EXPECT_EQ(shot.pixelColor(789, 199).rgb(), QColor(0x10, 0x10, 0x10).rgb());
    EXPECT_EQ(shot.pixelColor(790, 200).rgb(), pattern.at(QPoint(790, 200)).rgb());
}

TEST_F(SnapshotsOnXvfb, AShotThatCannotBeWrittenOrTakenEndsWithOne) {
    // A folder that does not exist, and one that is a file.
    QFile blocker(folder.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    for (const QString& path : {folder.filePath(QStringLiteral("missing/shot.png")),
                                folder.filePath(QStringLiteral("file/shot.png"))}) {
        SCOPED_TRACE(path.toStdString());
        const Finished run = ixo({QStringLiteral("--capture-screen"), path}, environment());
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(
            run.out.startsWith(QStringLiteral("Couldn't write ") + path + QStringLiteral(": ")))
            << run.out.toStdString();
        EXPECT_FALSE(run.out.contains(QStringLiteral("Saved")));
        EXPECT_FALSE(QFile::exists(path));
    }

    // No display at all: the program runs offscreen and has nothing to capture.
    QProcessEnvironment env = environment(QString());
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    const QString path = folder.filePath(QStringLiteral("nodisplay.png"));
    const Finished run = ixo({QStringLiteral("--capture-screen"), path}, env);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("Screen capture failed: ")))
        << run.out.toStdString();
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(SnapshotsOnXvfb, TheTourIsShotPageByPageOverItsOwnSettings) {
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    // The user's own tour progress, which the run must neither read nor change.
    const QString config = env.value(QStringLiteral("XDG_CONFIG_HOME")) + QStringLiteral("/Ixo");
    ASSERT_TRUE(QDir().mkpath(config));
    QFile user(config + QStringLiteral("/Ixo.conf"));
    ASSERT_TRUE(user.open(QIODevice::WriteOnly));
    const QByteArray before = "[General]\nonboardingStep=tryIt\nonboardingRelaunched=true\n";
    user.write(before);
    user.close();
    const QString shots = folder.filePath(QStringLiteral("tour/shots"));

    const Finished run = ixo({QStringLiteral("--tour-snapshots"), shots}, env, 120000);
    EXPECT_EQ(run.status, 0) << run.out.toStdString() << run.err.toStdString();
    const QStringList names = {"1-welcome",
                               "2-account",
                               "3-microphone",
                               "4-accessibility-settings",
                               "4-accessibility-granted",
                               "5-screen-settings",
                               "5-screen-granted",
                               "6-shortcut",
                               "7-try-it",
                               "7b-try-it-going",
                               "8-done"};
    QStringList saved;
    for (const QString& line : run.out.split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("Saved "))) saved << line;
    QStringList expected;
    for (const QString& name : names)
        expected << QStringLiteral("Saved ") + QDir(shots).filePath(name + QStringLiteral(".png"));
    EXPECT_EQ(saved, expected) << run.out.toStdString();
    for (const QString& name : names) {
        const QImage shot(QDir(shots).filePath(name + QStringLiteral(".png")));
        EXPECT_EQ(shot.size(), QSize(1280, 800)) << name.toStdString();
    }
    // The tour's own settings are gone, the user's are as they were.
    EXPECT_FALSE(QFile::exists(config + QStringLiteral("/app.ixo.tour-snapshots.conf")));
    ASSERT_TRUE(user.open(QIODevice::ReadOnly));
    EXPECT_EQ(user.readAll(), before);
}

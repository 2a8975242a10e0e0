// The tour snapshots' script on virtual time over a recording stage: which moment each shot
// shows and when, the settings and the guide around the two permission pages, the settings
// program quit only when the run started it, failed shots, and the tour's own settings gone.
#include "selftest/TourSnapshots.h"

#include "assistant/AppState.h"
#include "base/Async.h"
#include "support/VirtualClock.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace ixo;
using Step = Onboarding::Step;

namespace {

// What the island showed when a shot was taken.
struct Shot {
    QString file;
    double at = 0;
    Step step = Step::welcome;
    bool waiting = false;
    bool justGranted = false;
    bool relaunching = false;
    bool listening = false;
    int taps = 0;
    QStringList completed;
    bool tourShown = false;
    bool visible = false;
};

QCoro::Task<void> keep(QCoro::Task<bool> task, std::optional<bool>* out) {
    *out = co_await std::move(task);
}

class TourSnapshotsPlay : public ::testing::Test {
protected:
    TourSnapshotsPlay() {
        tour = std::make_unique<Onboarding>(
            TourSnapshots::environment([] {
                return QList<Onboarding::Errand>{
                    {QStringLiteral("web"), QStringLiteral("Open it"), QStringLiteral("globe")},
                    {QStringLiteral("downloads"), QStringLiteral("Show it"),
                     QStringLiteral("folder")}};
            }),
            suite);
    }

    // Plays the whole script; the shots whose path is in `failing` fail.
    std::optional<bool> play(bool settingsRunning, const QStringList& failing = {}) {
        TourSnapshots::Stage stage;
        stage.state = &state;
        stage.tour = tour.get();
        stage.suite = suite;
        stage.shoot = [this, failing](QString path) -> QCoro::Task<bool> {
            const QString file = QFileInfo(path).fileName();
            shots.push_back({file, elapsed(), tour->step(), tour->waiting(), tour->justGranted(),
                             tour->relaunching(), tour->listening(), tour->taps(),
                             tour->completedIds(), state.tour(), state.visible()});
            folders << QFileInfo(path).absolutePath();
            co_return !failing.contains(file);
        };
        stage.openSettings = [this](Step step) {
            desktop << QStringLiteral("open ") + Onboarding::rawValue(step);
        };
        stage.showGuide = [this](Step step) {
            desktop << QStringLiteral("show ") + Onboarding::rawValue(step);
        };
        stage.guideDone = [this](Step step) {
            desktop << QStringLiteral("done ") + Onboarding::rawValue(step);
        };
        stage.hideGuide = [this] { desktop << QStringLiteral("hide"); };
        stage.settingsRunning = [settingsRunning] { return settingsRunning; };
        stage.quitSettings = [this] { desktop << QStringLiteral("quit settings"); };
        std::optional<bool> result;
        QCoro::Task<bool> playing = TourSnapshots::play(stage, folder);
        auto task = keep(std::move(playing), &result);
        for (int i = 0; i < 300 && !result; ++i)
            clock.advance(std::chrono::milliseconds(100));
        end = elapsed();
        return result;
    }

    double elapsed() const {
        return std::chrono::duration<double>(clock.monotonicNow() - start).count();
    }

    test::VirtualClock clock;
    const Clock::Duration start = clock.monotonicNow();
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("not/yet/there"));
    const QString suiteFile = root.filePath(QStringLiteral("app.ixo.tour-snapshots.conf"));
    std::shared_ptr<QSettings> suite = std::make_shared<QSettings>(suiteFile, QSettings::IniFormat);
    AppState state;
    std::unique_ptr<Onboarding> tour;
    std::vector<Shot> shots;
    QStringList folders;
    QStringList desktop;
    double end = 0;
};

} // namespace

TEST_F(TourSnapshotsPlay, ElevenMomentsEachShotAfterItsPause) {
    const std::optional<bool> saved = play(true);
    ASSERT_TRUE(saved.has_value()) << "the script did not end";
    EXPECT_TRUE(*saved);

    const struct {
        const char* file;
        double at;
        Step step;
        bool waiting, justGranted, relaunching, listening;
        int taps;
        QStringList completed;
        bool visible;
    } expected[] = {
        {"1-welcome.png", 1.5, Step::welcome, false, false, false, true, 0, {}, false},
        {"2-account.png", 2.5, Step::account, false, false, false, true, 0, {}, false},
        {"3-microphone.png", 3.5, Step::microphone, false, false, false, true, 0, {}, false},
        {"4-accessibility-settings.png",
         7.0,
         Step::accessibility,
         true,
         false,
         false,
         true,
         0,
         {},
         false},
        {"4-accessibility-granted.png",
         7.5,
         Step::accessibility,
         false,
         true,
         false,
         true,
         0,
         {},
         false},
        {"5-screen-settings.png", 12.2, Step::screen, true, false, false, true, 0, {}, false},
        {"5-screen-granted.png", 12.7, Step::screen, false, true, true, true, 0, {}, false},
        {"6-shortcut.png", 15.1, Step::shortcut, false, false, false, true, 1, {}, false},
        {"7-try-it.png", 16.1, Step::tryIt, false, false, false, false, 0, {}, false},
        {"7b-try-it-going.png",
         17.3,
         Step::tryIt,
         false,
         false,
         false,
         true,
         0,
         {QStringLiteral("web"), QStringLiteral("downloads")},
         true},
        {"8-done.png", 18.5, Step::done, false, false, false, true, 0, {}, false},
    };
    ASSERT_EQ(shots.size(), std::size(expected));
    for (std::size_t i = 0; i < shots.size(); ++i) {
        const auto& want = expected[i];
        const Shot& shot = shots[i];
        SCOPED_TRACE(want.file);
        EXPECT_EQ(shot.file, QString::fromLatin1(want.file));
        EXPECT_EQ(shot.file, TourSnapshots::shotNames().at(qsizetype(i)) + QStringLiteral(".png"));
        EXPECT_NEAR(shot.at, want.at, 0.05);
        EXPECT_EQ(shot.step, want.step);
        EXPECT_EQ(shot.waiting, want.waiting);
        EXPECT_EQ(shot.justGranted, want.justGranted);
        EXPECT_EQ(shot.relaunching, want.relaunching);
        EXPECT_EQ(shot.listening, want.listening);
        EXPECT_EQ(shot.taps, want.taps);
        EXPECT_EQ(shot.completed, want.completed);
        EXPECT_TRUE(shot.tourShown);
        EXPECT_EQ(shot.visible, want.visible);
    }
    // The folder is made with its parents before the first shot.
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_EQ(folders.front(), QDir(folder).absolutePath());
    EXPECT_FALSE(state.tour());
    EXPECT_NEAR(end, 19.3, 0.15);
}

TEST_F(TourSnapshotsPlay, TheSettingsProgramIsQuitOnlyWhenTheRunStartedIt) {
    const QStringList around = {QStringLiteral("open accessibility"),
                                QStringLiteral("show accessibility"),
                                QStringLiteral("done accessibility"),
                                QStringLiteral("open screen"),
                                QStringLiteral("show screen"),
                                QStringLiteral("done screen"),
                                QStringLiteral("hide")};
    for (const bool running : {true, false}) {
        SCOPED_TRACE(running ? "running before" : "not running before");
        desktop.clear();
        shots.clear();
        ASSERT_TRUE(play(running).has_value());
        EXPECT_EQ(desktop,
                  running ? around : around + QStringList{QStringLiteral("quit settings")});
    }
}

TEST_F(TourSnapshotsPlay, AFailedShotEndsUnsavedButTheRunGoesOnAndLeavesNoTourState) {
    // The tour wrote its step into its own settings while previewing.
    suite->setValue(QLatin1String(Onboarding::stepKey), QStringLiteral("screen"));
    suite->sync();
    const std::optional<bool> saved = play(true, {QStringLiteral("2-account.png")});
    ASSERT_TRUE(saved.has_value());
    EXPECT_FALSE(*saved);
    EXPECT_EQ(shots.size(), 11u);
    EXPECT_FALSE(QFile::exists(suiteFile));
    EXPECT_TRUE(suite->allKeys().isEmpty());
}

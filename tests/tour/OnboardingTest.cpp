// The welcome tour's state machine over a recording fake system, on virtual time.
#include "tour/Onboarding.h"

#include "support/LogFile.h"
#include "support/SettingsOnDisk.h"
#include "support/VirtualClock.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace ixo {
namespace {

using Step = Onboarding::Step;
using Errand = Onboarding::Errand;

// The system the tour looks at, changed by the test, and what the tour did to it.
struct FakeSystem {
    bool signedIn = false;
    QSet<Step> granted;
    QSet<Step> denied;
    bool needsRelaunch = false;
    bool promptShowing = false;
    QList<Errand> errands{{QStringLiteral("downloads"), QStringLiteral("Open my Downloads"),
                           QStringLiteral("folder")},
                          {QStringLiteral("search"), QStringLiteral("Search for otters"),
                           QStringLiteral("magnifyingglass")}};
    QSet<QString> doneOnScreen;
    // The first look at the screen has finished (the checks know nothing before it).
    bool looked = true;
    QStringList calls;
    int relaunches = 0;

    Onboarding::Environment environment(double pace) {
        Onboarding::Environment env;
        env.signedIn = [this] { return signedIn; };
        env.granted = [this](Step s) { return granted.contains(s); };
        env.denied = [this](Step s) { return denied.contains(s); };
        env.prompt = [this](Step s) {
            calls << QStringLiteral("prompt ") + Onboarding::rawValue(s);
        };
        env.openSettings = [this](Step s) {
            calls << QStringLiteral("open ") + Onboarding::rawValue(s);
        };
        env.closeSettings = [this](std::optional<Step> s) {
            calls << QStringLiteral("close ") +
                         (s ? Onboarding::rawValue(*s) : QStringLiteral("-"));
        };
        env.refresh = [](Step) {};
        env.needsRelaunch = [this] { return needsRelaunch; };
        env.relaunch = [this] { ++relaunches; };
        env.errands = [this] { return errands; };
        env.errandSeen = [this](const Errand& e) {
            if (!looked) return Onboarding::ErrandSeen::notLookedYet;
            return doneOnScreen.contains(e.id) ? Onboarding::ErrandSeen::done
                                               : Onboarding::ErrandSeen::undone;
        };
        env.systemPromptShowing = [this] { return promptShowing; };
        env.pace = pace;
        return env;
    }

    void grantAll() { granted = {Step::microphone, Step::accessibility, Step::screen}; }
};

class OnboardingTest : public ::testing::Test {
protected:
    std::shared_ptr<QSettings> store() {
        return std::make_shared<QSettings>(file(), QSettings::IniFormat);
    }
    QString file() const { return folder.filePath(QStringLiteral("Ixo.conf")); }
    QVariant onDisk(const char* key) const {
        return test::settingOnDisk(file(), QLatin1String(key));
    }
    void storeRaw(const char* key, const QVariant& value) {
        QSettings raw(file(), QSettings::IniFormat);
        raw.setValue(QLatin1String(key), value);
    }
    std::unique_ptr<Onboarding> make(double pace = 1.0) {
        return std::make_unique<Onboarding>(system.environment(pace), store());
    }
    void wait(double secondsToWait) { clock.advance(seconds(secondsToWait)); }

    test::VirtualClock clock;
    QTemporaryDir folder;
    FakeSystem system;
};

TEST_F(OnboardingTest, TheStoredStepIsReadAndAnythingElseStartsAtWelcome) {
    struct Case {
        const char* name;
        QVariant stored;
        Step expected;
    };
    const Case cases[] = {
        {"nothing stored", QVariant(), Step::welcome},
        {"a step's name", QStringLiteral("screen"), Step::screen},
        {"the try-it step", QStringLiteral("tryIt"), Step::tryIt},
        {"no step's name", QStringLiteral("settings"), Step::welcome},
        {"another case", QStringLiteral("Screen"), Step::welcome},
        {"a list", QStringList{QStringLiteral("screen")}, Step::welcome},
        {"empty", QString(), Step::welcome},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSettings(file(), QSettings::IniFormat).remove(QLatin1String(Onboarding::stepKey));
        if (c.stored.isValid()) storeRaw(Onboarding::stepKey, c.stored);
        const auto tour = make();
        EXPECT_EQ(tour->step(), c.expected);
        EXPECT_FALSE(tour->isActive());
        EXPECT_FALSE(tour->isTicking());
    }
}

TEST_F(OnboardingTest, AdvancePassesOverEveryStepThatAlreadyHolds) {
    struct Case {
        const char* name;
        bool signedIn;
        QSet<Step> granted;
        Step after;
    };
    const Case cases[] = {
        {"new user", false, {}, Step::account},
        {"signed in", true, {}, Step::microphone},
        {"signed in, microphone", true, {Step::microphone}, Step::accessibility},
        {"signed in, screen only missing",
         true,
         {Step::microphone, Step::accessibility},
         Step::screen},
        {"signed in with every grant",
         true,
         {Step::microphone, Step::accessibility, Step::screen},
         Step::shortcut},
        {"every grant but signed out",
         false,
         {Step::microphone, Step::accessibility, Step::screen},
         Step::account},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        system.signedIn = c.signedIn;
        system.granted = c.granted;
        const auto tour = make();
        tour->start(true);
        ASSERT_EQ(tour->step(), Step::welcome);
        tour->advance();
        EXPECT_EQ(tour->step(), c.after);
        EXPECT_EQ(onDisk(Onboarding::stepKey).toString(), Onboarding::rawValue(c.after));
    }
}

TEST_F(OnboardingTest, SetupNeedsGoToTheirStepOnlyWhileTheTourRuns) {
    struct Case {
        const char* name;
        SetupNeed need;
        QSet<Step> granted;
        Step landing;
    };
    const Case cases[] = {
        {"sign-in", SetupNeed::signIn, {}, Step::account},
        {"nothing granted", SetupNeed::permissions, {}, Step::microphone},
        {"only screen missing",
         SetupNeed::permissions,
         {Step::microphone, Step::accessibility},
         Step::screen},
        {"only accessibility missing",
         SetupNeed::permissions,
         {Step::microphone, Step::screen},
         Step::accessibility},
        // All granted: the microphone step holds, and so do the next two.
        {"nothing missing",
         SetupNeed::permissions,
         {Step::microphone, Step::accessibility, Step::screen},
         Step::shortcut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        system.granted = c.granted;
        QSettings(file(), QSettings::IniFormat).remove(QLatin1String(Onboarding::stepKey));
        const auto tour = make();
        EXPECT_FALSE(tour->needs(c.need)) << "an inactive tour leaves it to the caller";
        EXPECT_EQ(tour->step(), Step::welcome);
        tour->start(true);
        EXPECT_TRUE(tour->needs(c.need));
        EXPECT_EQ(tour->step(), c.landing);
    }
}

TEST_F(OnboardingTest, DoubleTapsOpenAConversationOnlyFromTheShortcutStepOn) {
    struct Case {
        const char* name;
        bool active;
        Step step;
        bool answer;
        int taps;
        Step oneSecondLater;
    };
    const Case cases[] = {
        {"inactive", false, Step::welcome, true, 0, Step::welcome},
        {"welcome", true, Step::welcome, false, 0, Step::welcome},
        {"account", true, Step::account, false, 0, Step::account},
        {"microphone", true, Step::microphone, false, 0, Step::microphone},
        {"accessibility", true, Step::accessibility, false, 0, Step::accessibility},
        {"screen", true, Step::screen, false, 0, Step::screen},
        {"shortcut", true, Step::shortcut, true, 2, Step::tryIt},
        {"try it", true, Step::tryIt, true, 0, Step::tryIt},
        {"done", true, Step::done, true, 0, Step::done},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storeRaw(Onboarding::stepKey, Onboarding::rawValue(c.step));
        const auto tour = make();
        if (c.active) tour->start(false);
        ASSERT_EQ(tour->step(), c.step);
        EXPECT_EQ(tour->shortcutTriggered(), c.answer);
        EXPECT_EQ(tour->taps(), c.taps);
        wait(0.99);
        EXPECT_EQ(tour->step(), c.step) << "not before a second has passed";
        wait(0.02);
        EXPECT_EQ(tour->step(), c.oneSecondLater);
        if (c.oneSecondLater != c.step) {
            EXPECT_EQ(tour->taps(), 0) << "the new step starts with no taps";
            EXPECT_EQ(tour->errands(), system.errands);
        }
    }
}

TEST_F(OnboardingTest, ASingleTapLightsTheFirstKeyOnceAndOnlyAtTheShortcutStep) {
    storeRaw(Onboarding::stepKey, QStringLiteral("shortcut"));
    const auto tour = make();
    tour->shortcutTapped();
    EXPECT_EQ(tour->taps(), 0) << "inactive";
    tour->start(false);
    int signals = 0;
    QObject::connect(tour.get(), &Onboarding::tapsChanged, [&] { ++signals; });
    tour->shortcutTapped();
    tour->shortcutTapped();
    EXPECT_EQ(tour->taps(), 1);
    EXPECT_EQ(signals, 1);
    tour->shortcutTriggered();
    tour->shortcutTapped();
    EXPECT_EQ(tour->taps(), 2) << "a tap after the double tap changes nothing";

    storeRaw(Onboarding::stepKey, QStringLiteral("welcome"));
    const auto early = make();
    early->start(false);
    early->shortcutTapped();
    EXPECT_EQ(early->taps(), 0);
}

// Each delayed step waits exactly its delay times the pace; pace 0 runs it inside the call.
TEST_F(OnboardingTest, EveryDelayedStepWaitsItsDelayTimesThePace) {
    struct Case {
        const char* name;
        // Brings the tour to the moment the delay starts; returns the step expected after it.
        std::function<Step(Onboarding&, FakeSystem&)> arm;
        double delay;
        Step before;
    };
    const Case cases[] = {
        {"a stored permission step already granted",
         [](Onboarding& t, FakeSystem& s) {
             s.granted = {Step::microphone};
             t.start(false);
             return Step::accessibility;
         },
         1.1, Step::microphone},
        {"the double tap",
         [](Onboarding& t, FakeSystem&) {
             t.start(false);
             t.shortcutTriggered();
             return Step::tryIt;
         },
         1.0, Step::shortcut},
        {"a grant seen by a tick",
         [](Onboarding& t, FakeSystem& s) {
             t.start(false);
             s.granted = {Step::microphone};
             t.refresh();
             return Step::accessibility;
         },
         0.9, Step::microphone},
        {"the last practice request done",
         [](Onboarding& t, FakeSystem& s) {
             t.start(false);
             t.refresh(); // both seen undone
             s.doneOnScreen = {QStringLiteral("downloads"), QStringLiteral("search")};
             t.refresh();
             return Step::done;
         },
         1.8, Step::tryIt},
    };
    for (const double pace : {1.0, 2.0, 0.0}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at pace " + std::to_string(pace));
            system = FakeSystem();
            const Step stored = c.before;
            storeRaw(Onboarding::stepKey, Onboarding::rawValue(stored));
            const auto tour = make(pace);
            const Step next = c.arm(*tour, system);
            if (pace <= 0) {
                EXPECT_EQ(tour->step(), next) << "at once";
                EXPECT_EQ(tour->scheduledCount(), 0);
                continue;
            }
            EXPECT_EQ(tour->step(), c.before);
            // Ticks in between change nothing; the timer runs on virtual time too.
            wait(c.delay * pace - 0.01);
            EXPECT_EQ(tour->step(), c.before);
            wait(0.02);
            EXPECT_EQ(tour->step(), next);
        }
    }
}

TEST_F(OnboardingTest, ScreenCaptureGrantedRestartsTheProgramOnceAndResumesWithItsGrantedMoment) {
    system.signedIn = true;
    system.granted = {Step::microphone, Step::accessibility};
    system.needsRelaunch = true;
    auto tour = make();
    tour->start(true);
    tour->advance();
    ASSERT_EQ(tour->step(), Step::screen);
    system.granted << Step::screen;
    wait(0.5); // the next tick sees the grant
    EXPECT_TRUE(tour->relaunching());
    EXPECT_TRUE(tour->justGranted());
    EXPECT_EQ(onDisk(Onboarding::relaunchedKey).toString(), QStringLiteral("true"));
    wait(1.59);
    EXPECT_EQ(system.relaunches, 0);
    wait(0.02);
    EXPECT_EQ(system.relaunches, 1);
    EXPECT_EQ(tour->step(), Step::screen) << "the new process goes on from here";
    EXPECT_EQ(onDisk(Onboarding::stepKey).toString(), QStringLiteral("screen"));

    // The new process: still not able to capture, but it never restarts again.
    tour.reset();
    tour = make();
    tour->start(false);
    EXPECT_EQ(tour->step(), Step::screen);
    EXPECT_TRUE(tour->justGranted());
    EXPECT_FALSE(tour->relaunching());
    wait(1.1);
    EXPECT_EQ(tour->step(), Step::shortcut);
    // A second grant cycle in the same tour does not restart either.
    system.granted.remove(Step::screen);
    tour->needs(SetupNeed::permissions);
    ASSERT_EQ(tour->step(), Step::screen);
    system.granted << Step::screen;
    wait(0.5);
    EXPECT_FALSE(tour->relaunching());
    wait(0.9);
    EXPECT_EQ(tour->step(), Step::shortcut);
    EXPECT_EQ(system.relaunches, 1);

    // Started over, the tour forgets the marker; without the need no restart happens at all.
    tour->start(true);
    EXPECT_FALSE(onDisk(Onboarding::relaunchedKey).isValid());
    system.needsRelaunch = false;
    tour->needs(SetupNeed::permissions);
    EXPECT_EQ(tour->step(), Step::shortcut);
}

TEST_F(OnboardingTest, ARestartMarkerOfAnotherTypeCountsAsNotRestarted) {
    struct Case {
        const char* name;
        QVariant stored;
        int relaunches;
    };
    const Case cases[] = {
        {"true", true, 0},  {"text true", QStringLiteral("true"), 0}, {"false", false, 1},
        {"a number", 1, 1}, {"other text", QStringLiteral("yes"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        system = FakeSystem();
        system.signedIn = true;
        system.granted = {Step::microphone, Step::accessibility};
        system.needsRelaunch = true;
        storeRaw(Onboarding::stepKey, QStringLiteral("screen"));
        storeRaw(Onboarding::relaunchedKey, c.stored);
        const auto tour = make(0);
        tour->start(false);
        system.granted << Step::screen;
        tour->refresh();
        EXPECT_EQ(system.relaunches, c.relaunches);
    }
}

TEST_F(OnboardingTest, APracticeRequestCountsOnlyAfterItWasSeenUndone) {
    system.doneOnScreen = {QStringLiteral("downloads")}; // already on screen when the step opens
    storeRaw(Onboarding::stepKey, QStringLiteral("tryIt"));
    const auto tour = make();
    tour->start(false);
    ASSERT_EQ(tour->errands(), system.errands);
    tour->refresh();
    EXPECT_TRUE(tour->completed().isEmpty()) << "already showing does not count";
    system.doneOnScreen = {QStringLiteral("downloads"), QStringLiteral("search")};
    tour->refresh();
    EXPECT_EQ(tour->completedIds(), QStringList{QStringLiteral("search")});
    EXPECT_TRUE(test::logText().contains(
        QStringLiteral("Welcome tour: \u201CSearch for otters\u201D done")));
    system.doneOnScreen = {QStringLiteral("search")};
    tour->refresh(); // downloads seen undone now
    system.doneOnScreen = {QStringLiteral("search"), QStringLiteral("downloads")};
    tour->refresh();
    EXPECT_EQ(tour->completedIds(),
              (QStringList{QStringLiteral("downloads"), QStringLiteral("search")}));
    // Done things undone again stay counted.
    system.doneOnScreen.clear();
    tour->refresh();
    EXPECT_EQ(tour->completed().size(), 2);

    // Skipping during the all-done moment wins; the late advance does not finish the tour.
    tour->skipTutorial();
    EXPECT_EQ(tour->step(), Step::done);
    wait(2);
    EXPECT_EQ(tour->step(), Step::done);
    EXPECT_TRUE(tour->isActive());
}

// The looks at the screen take their time, and the tour ticks on meanwhile: ticks before the
// first look has finished know nothing, so a request already on screen when the step opened is
// not taken for one seen undone, however late the first look ends.
TEST_F(OnboardingTest, APracticeRequestOnScreenBeforeTheFirstLookEndsIsNotSeenUndone) {
    system.doneOnScreen = {QStringLiteral("downloads")};
    system.looked = false;
    storeRaw(Onboarding::stepKey, QStringLiteral("tryIt"));
    const auto tour = make();
    tour->start(false);
    wait(1.6); // ticks every 0.5 s, no look finished yet
    system.looked = true;
    wait(2.0);
    EXPECT_TRUE(tour->completed().isEmpty()) << "on screen from the start: not done by the user";

    // Seen undone, then done: that counts.
    system.doneOnScreen.clear();
    wait(0.5);
    system.doneOnScreen = {QStringLiteral("downloads")};
    wait(0.5);
    EXPECT_EQ(tour->completedIds(), QStringList{QStringLiteral("downloads")});
}

TEST_F(OnboardingTest, PauseFinishAndStartingOverKeepOrDropTheStoredKeys) {
    struct Case {
        const char* name;
        std::function<void(Onboarding&)> act;
        bool stepKept;
        bool markerKept;
        bool finished;
        bool paused;
    };
    const Case cases[] = {
        {"pause", [](Onboarding& t) { t.pause(); }, true, true, false, true},
        {"finish", [](Onboarding& t) { t.finish(); }, false, false, true, false},
        {"advance after done",
         [](Onboarding& t) {
             t.preview(Step::done);
             t.advance();
         },
         false, false, true, false},
        {"start over", [](Onboarding& t) { t.start(true); }, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storeRaw(Onboarding::stepKey, QStringLiteral("accessibility"));
        storeRaw(Onboarding::relaunchedKey, true);
        const auto tour = make();
        int finished = 0, paused = 0;
        tour->onFinish = [&] { ++finished; };
        tour->onPause = [&] { ++paused; };
        tour->start(false);
        system.calls.clear();
        c.act(*tour);
        EXPECT_EQ(onDisk(Onboarding::stepKey).isValid(), c.stepKept);
        EXPECT_EQ(onDisk(Onboarding::relaunchedKey).isValid(), c.markerKept);
        EXPECT_EQ(finished, c.finished ? 1 : 0);
        EXPECT_EQ(paused, c.paused ? 1 : 0);
        if (c.finished || c.paused) {
            EXPECT_FALSE(tour->isActive());
            EXPECT_FALSE(tour->isTicking());
            EXPECT_TRUE(system.calls.contains(QStringLiteral("close -")));
            // Another one does nothing: the tour is not running.
            tour->pause();
            tour->finish();
            EXPECT_EQ(finished + paused, 1);
        }
    }
    // Paused, it resumes where it was.
    storeRaw(Onboarding::stepKey, QStringLiteral("accessibility"));
    const auto tour = make();
    tour->start(false);
    tour->pause();
    const auto next = make();
    next->start(false);
    EXPECT_EQ(next->step(), Step::accessibility);
}

TEST_F(OnboardingTest, AStepChangePauseOrFinishCancelsScheduledWork) {
    struct Case {
        const char* name;
        std::function<void(Onboarding&)> interrupt;
        Step expected;
    };
    const Case cases[] = {
        {"skip", [](Onboarding& t) { t.skipTutorial(); }, Step::done},
        {"a set-up need", [](Onboarding& t) { t.needs(SetupNeed::signIn); }, Step::account},
        {"pause", [](Onboarding& t) { t.pause(); }, Step::shortcut},
        {"finish", [](Onboarding& t) { t.finish(); }, Step::shortcut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storeRaw(Onboarding::stepKey, QStringLiteral("shortcut"));
        const auto tour = make();
        tour->start(false);
        ASSERT_TRUE(tour->shortcutTriggered());
        EXPECT_EQ(tour->scheduledCount(), 1);
        c.interrupt(*tour);
        EXPECT_EQ(tour->scheduledCount(), 0);
        wait(3);
        EXPECT_EQ(tour->step(), c.expected);
    }
}

TEST_F(OnboardingTest, TheMicrophonePromptTucksThePanelUntilItIsAnsweredThenSettingsOpen) {
    system.signedIn = true;
    storeRaw(Onboarding::stepKey, QStringLiteral("microphone"));
    const auto tour = make();
    tour->start(false);
    tour->allow();
    EXPECT_TRUE(tour->tucked());
    EXPECT_EQ(system.calls, QStringList{QStringLiteral("prompt microphone")});
    EXPECT_FALSE(tour->waiting());
    wait(0.5);
    EXPECT_TRUE(tour->tucked()) << "the prompt is expected though no prompt window is seen";
    system.denied << Step::microphone;
    wait(0.5);
    EXPECT_FALSE(tour->tucked());
    EXPECT_TRUE(tour->denied());
    tour->allow();
    EXPECT_TRUE(tour->waiting());
    EXPECT_EQ(system.calls.last(), QStringLiteral("open microphone")) << "never prompted again";

    // The other grants always go to the settings; the tick follows any system prompt.
    tour->needs(SetupNeed::permissions);
    system.granted << Step::microphone << Step::accessibility;
    tour->advance();
    ASSERT_EQ(tour->step(), Step::screen);
    system.calls.clear();
    tour->allow();
    EXPECT_EQ(system.calls, QStringList{QStringLiteral("open screen")});
    system.promptShowing = true;
    wait(0.5);
    EXPECT_TRUE(tour->tucked());
    system.promptShowing = false;
    wait(0.5);
    EXPECT_FALSE(tour->tucked());
}

TEST_F(OnboardingTest, TheGuideGoesWhenTheStepIsLeftAndShowsItsDoneStateOnTheGrant) {
    system.signedIn = true;
    storeRaw(Onboarding::stepKey, QStringLiteral("accessibility"));
    const auto tour = make();
    tour->start(false);
    tour->allow();
    system.granted << Step::accessibility;
    wait(0.5);
    EXPECT_TRUE(tour->justGranted());
    // During the granted moment the guide is not pulled away: it shows its done state.
    tour->allow();
    wait(0.9);
    EXPECT_EQ(tour->step(), Step::screen);
    EXPECT_EQ(system.calls, (QStringList{QStringLiteral("open accessibility"),
                                         QStringLiteral("close accessibility")}));
    system.calls.clear();
    tour->allow();
    tour->needs(SetupNeed::signIn);
    EXPECT_EQ(system.calls,
              (QStringList{QStringLiteral("open screen"), QStringLiteral("close -")}));
}

TEST_F(OnboardingTest, WordsAreKeptTrimmedAtTheTryItStepOnly) {
    storeRaw(Onboarding::stepKey, QStringLiteral("tryIt"));
    const auto tour = make();
    tour->heard(QStringLiteral("early"));
    EXPECT_TRUE(tour->heard().isEmpty());
    tour->start(false);
    tour->heard(QStringLiteral("  open my downloads\n"));
    EXPECT_EQ(tour->heard(), QStringLiteral("open my downloads"));
    tour->skipTutorial();
    EXPECT_TRUE(tour->heard().isEmpty());
    tour->heard(QStringLiteral("later"));
    EXPECT_TRUE(tour->heard().isEmpty());
}

TEST_F(OnboardingTest, PreviewSetsTheStateWithoutTimersOrStoring) {
    const auto tour = make();
    QStringList changed;
    for (auto [signal, name] : {std::pair{&Onboarding::stepChanged, "step"},
                                {&Onboarding::tuckedChanged, "tucked"},
                                {&Onboarding::errandsChanged, "errands"},
                                {&Onboarding::completedChanged, "completed"}})
        QObject::connect(tour.get(), signal, [&changed, name] { changed << QLatin1String(name); });
    Onboarding::Preview state;
    state.completed = {QStringLiteral("search")};
    state.tucked = true;
    state.heard = QStringLiteral("hello");
    tour->preview(Step::tryIt, state);
    tour->preview(Step::tryIt, state);
    EXPECT_EQ(changed, (QStringList{QStringLiteral("step"), QStringLiteral("errands"),
                                    QStringLiteral("completed"), QStringLiteral("tucked")}))
        << "each once: only changes are announced";
    EXPECT_TRUE(tour->isActive());
    EXPECT_EQ(tour->errands(), system.errands);
    EXPECT_EQ(tour->heard(), QStringLiteral("hello"));
    EXPECT_FALSE(tour->isTicking());
    EXPECT_EQ(tour->scheduledCount(), 0);
    system.doneOnScreen = {QStringLiteral("downloads")};
    wait(5);
    EXPECT_EQ(tour->completedIds(), QStringList{QStringLiteral("search")});
    EXPECT_FALSE(onDisk(Onboarding::stepKey).isValid());
}

} // namespace
} // namespace ixo

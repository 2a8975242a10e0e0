// The tour's environment on this desktop, over fake grants, a fake child probe and recording
// hooks, and the tour running over it.
#include "tour/LiveTourEnvironment.h"

#include "agent/PressWitness.h"
#include "base/AppPaths.h"
#include "platform/PostedEventLedger.h"
#include "settings/Permissions.h"
#include "support/EventLoop.h"
#include "support/FakePermissionProbes.h"
#include "support/LogFolder.h"
#include "support/ScriptedInputWatch.h"
#include "support/Settle.h"
#include "support/VirtualClock.h"
#include "tour/ScreenAccessProbe.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ixo {
namespace {

using Step = Onboarding::Step;

QCoro::Task<int> answer(int status) {
    co_return status;
}

class LiveTourEnvironmentTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.path());
        permissions = std::make_unique<Permissions>(probes);
        ASSERT_TRUE(test::waitUntil([&] { return permissions->hasRefreshed(); }));
        probe = std::make_unique<ScreenAccessProbe>(
            QStringLiteral("/ixo"), [this](QString, QStringList arguments, double timeout) {
                children << arguments.join(QLatin1Char(' ')) + QStringLiteral(" ") +
                                QString::number(timeout);
                return answer(childStatus);
            });
        hooks->showGuide = [this](Step s) {
            guide << QStringLiteral("show ") + Onboarding::rawValue(s);
        };
        hooks->guideDone = [this](Step s) {
            guide << QStringLiteral("done ") + Onboarding::rawValue(s);
        };
        hooks->hideGuide = [this] { guide << QStringLiteral("hide"); };
    }

    Onboarding::Environment make(std::shared_ptr<PressWitness> witness = nullptr) {
        LiveTourEnvironment::Parts parts;
        parts.witness = std::move(witness);
        parts.permissions = permissions.get();
        parts.probe = probe.get();
        parts.hooks = hooks;
        parts.canCaptureNow = [this] { return canCapture; };
        parts.relaunch = [this] { ++relaunches; };
        parts.settingsProgram = programs;
        return LiveTourEnvironment::make(parts);
    }
    // Waits (in real time, for the probes' thread) until every grant read so far is applied.
    // Waits for a reading begun after this call: a round already under way may have read the
    // desktop before the test changed it.
    void readGrants() { EXPECT_TRUE(test::settle(permissions->refresh())); }
    std::shared_ptr<QSettings> storeAt(Step step) {
        auto store = std::make_shared<QSettings>(folder.filePath(QStringLiteral("Ixo.conf")),
                                                 QSettings::IniFormat);
        store->setValue(QLatin1String(Onboarding::stepKey), Onboarding::rawValue(step));
        return store;
    }

    test::LogFolder folder;
    test::VirtualClock clock;
    std::shared_ptr<test::FakePermissionProbes> probes =
        std::make_shared<test::FakePermissionProbes>();
    std::unique_ptr<Permissions> permissions;
    std::unique_ptr<ScreenAccessProbe> probe;
    std::shared_ptr<LiveTourEnvironment::Hooks> hooks =
        std::make_shared<LiveTourEnvironment::Hooks>();
    QStringList children;
    QStringList guide;
    int childStatus = 1;
    bool canCapture = true;
    int relaunches = 0;
    // The settings program the desktop opens for a grant; empty: as this desktop has them.
    std::function<QString(Step)> programs;
};

// No prompt comes on this desktop: once the read after asking finds no microphone, the grant
// counts as refused, the panel comes back out and the page offers the sound settings.
TEST_F(LiveTourEnvironmentTest, AMicrophoneStillMissingAfterAskingCountsAsRefused) {
    Onboarding tour(make(), storeAt(Step::microphone));
    tour.start(false);
    ASSERT_EQ(tour.step(), Step::microphone);
    EXPECT_FALSE(tour.denied());
    const int asksBefore = probes->count(QStringLiteral("microphone"));
    tour.allow();
    EXPECT_TRUE(tour.tucked());
    ASSERT_TRUE(test::waitUntil([&] { return tour.environment().denied(Step::microphone); }));
    EXPECT_GT(probes->count(QStringLiteral("microphone")), asksBefore) << "read again";
    clock.advance(seconds(0.5)); // the first tick after the read
    EXPECT_FALSE(tour.tucked());
    EXPECT_TRUE(tour.denied());
    EXPECT_FALSE(tour.environment().denied(Step::accessibility));

    tour.allow();
    EXPECT_TRUE(tour.waiting());
    EXPECT_TRUE(probes->calls().contains(QStringLiteral("open Microphone")));
    EXPECT_EQ(guide, QStringList{QStringLiteral("show microphone")});

    // Plugged in later: no longer refused, and the step's grant is seen.
    probes->set(true, false, false, false);
    readGrants();
    EXPECT_FALSE(tour.environment().denied(Step::microphone));
    clock.advance(seconds(0.5));
    EXPECT_TRUE(tour.justGranted());
    EXPECT_EQ(guide.last(), QStringLiteral("done microphone"));
}

// The pages word themselves after the settings the desktop opens for the grant on show, and
// only a grant's step has any.
TEST_F(LiveTourEnvironmentTest, TheTourNamesTheSettingsProgramOfTheGrantOnShow) {
    programs = [](Step step) {
        return step == Step::microphone ? QStringLiteral("pavucontrol") : QString();
    };
    Onboarding tour(make(), storeAt(Step::microphone));
    tour.start(false);
    ASSERT_EQ(tour.step(), Step::microphone);
    EXPECT_EQ(tour.settingsProgram(), QStringLiteral("pavucontrol"));
    tour.preview(Step::accessibility);
    EXPECT_EQ(tour.settingsProgram(), QString());
    tour.preview(Step::welcome);
    EXPECT_EQ(tour.settingsProgram(), QString());
}

TEST_F(LiveTourEnvironmentTest, AMicrophoneFoundByTheReadIsGrantedNotRefused) {
    Onboarding tour(make(), storeAt(Step::microphone));
    tour.start(false);
    probes->set(true, false, false, false);
    tour.allow();
    ASSERT_TRUE(test::waitUntil([&] { return permissions->microphone(); }));
    EXPECT_FALSE(tour.environment().denied(Step::microphone));
    clock.advance(seconds(0.5));
    EXPECT_FALSE(tour.tucked());
    EXPECT_TRUE(tour.justGranted());
}

TEST_F(LiveTourEnvironmentTest, SettingsOpenWhereEachGrantIsFixedThenTheGuideFollows) {
    struct Case {
        const char* name;
        Step step;
        bool enableAccepted;
        QString opened; // "" when no page opens
    };
    const Case cases[] = {
        {"microphone", Step::microphone, true, QStringLiteral("open Microphone")},
        {"screen", Step::screen, true, QStringLiteral("open ScreenCapture")},
        // Switching assistive technologies on is enough: no page.
        {"accessibility switched on", Step::accessibility, true, QString()},
        {"accessibility refused", Step::accessibility, false, QStringLiteral("open Accessibility")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        probes = std::make_shared<test::FakePermissionProbes>();
        probes->setPages({PermissionProbes::Page::Microphone, PermissionProbes::Page::Accessibility,
                          PermissionProbes::Page::ScreenCapture});
        probes->setEnableAccepted(c.enableAccepted);
        probes->set(false, false, true, false);
        permissions = std::make_unique<Permissions>(probes);
        ASSERT_TRUE(test::waitUntil([&] { return permissions->hasRefreshed(); }));
        guide.clear();
        const Onboarding::Environment env = make();
        env.openSettings(c.step);
        EXPECT_EQ(guide, QStringList{QStringLiteral("show ") + Onboarding::rawValue(c.step)});
        if (!c.opened.isEmpty()) {
            ASSERT_TRUE(test::waitUntil([&] { return probes->calls().contains(c.opened); }));
        } else {
            ASSERT_TRUE(test::waitUntil(
                [&] { return probes->calls().contains(QStringLiteral("enable")); }));
            readGrants();
            readGrants(); // the request has read the grants again and decided by now
            EXPECT_TRUE(permissions->accessibility());
        }
        QStringList opened;
        for (const QString& call : probes->calls())
            if (call.startsWith(QStringLiteral("open "))) opened << call;
        EXPECT_EQ(opened, c.opened.isEmpty() ? QStringList{} : QStringList{c.opened});
    }
}

// The permission page's button switches the desktop's accessibility on: a click the agent
// posted on it (or another program's scripted one) must not.
TEST_F(LiveTourEnvironmentTest, APermissionPageTakesOnlyTheUsersOwnPress) {
    using Kind = InputEvent::Kind;
    using Watch = test::ScriptedInputWatch;
    const auto watch = std::make_shared<Watch>();
    const auto ledger = std::make_shared<PostedEventLedger>();
    Onboarding tour(make(std::make_shared<PressWitness>(watch, ledger)),
                    storeAt(Step::accessibility));
    EXPECT_FALSE(watch->watching());
    tour.start(false);
    ASSERT_EQ(tour.step(), Step::accessibility);
    EXPECT_TRUE(watch->watching()) << "the presses are watched while the page shows";

    const auto pressAndAllow = [&](Watch::Hand hand) {
        watch->press(Kind::mouseDown, hand, ledger.get());
        tour.allow();
        EXPECT_FALSE(tour.waiting()) << "nothing happens before the press is judged";
        clock.advance(PressWitness::settle);
    };
    pressAndAllow(Watch::Hand::ours);
    EXPECT_FALSE(tour.waiting()) << "the agent's click asked for the grant";
    pressAndAllow(Watch::Hand::scripted);
    EXPECT_FALSE(tour.waiting()) << "another program's click asked for the grant";
    EXPECT_FALSE(probes->calls().contains(QStringLiteral("enable")));
    // Whatever else Ixo did on the desktop while the page showed (a press through the
    // accessibility service, an address opened) keeps the user's press just after it from
    // counting: that act may be what pressed.
    clock.advance(seconds(1));
    ledger->noteAction();
    clock.advance(seconds(0.01));
    pressAndAllow(Watch::Hand::user);
    EXPECT_FALSE(tour.waiting()) << "an answer came while Ixo acted";

    clock.advance(seconds(3));
    pressAndAllow(Watch::Hand::user);
    EXPECT_TRUE(tour.waiting());
    ASSERT_TRUE(
        test::waitUntil([&] { return probes->calls().contains(QStringLiteral("enable")); }));

    tour.advance();
    EXPECT_NE(tour.step(), Step::accessibility);
    EXPECT_EQ(watch->watching(), Onboarding::isPermissionStep(tour.step()));
}

TEST_F(LiveTourEnvironmentTest, ScreenCaptureIsAlsoAskedOfAFreshChildAtTheScreenStepOnly) {
    const Onboarding::Environment env = make();
    env.refresh(Step::microphone);
    EXPECT_TRUE(children.isEmpty());
    env.refresh(Step::screen);
    env.refresh(Step::screen); // a second tick within the gap
    EXPECT_EQ(children, QStringList{QStringLiteral("--screen-access-probe 5")});
    EXPECT_FALSE(env.granted(Step::screen));

    childStatus = 0;
    clock.advance(seconds(1.3));
    env.refresh(Step::screen);
    EXPECT_EQ(children.size(), 2);
    EXPECT_TRUE(env.granted(Step::screen)) << "seen from the fresh process";
    clock.advance(seconds(1.3));
    env.refresh(Step::screen);
    EXPECT_EQ(children.size(), 2) << "the grant sticks; no more children";

    // This process itself can capture: no restart needed; else one is.
    EXPECT_FALSE(env.needsRelaunch());
    canCapture = false;
    EXPECT_TRUE(env.needsRelaunch());
    env.relaunch();
    EXPECT_EQ(relaunches, 1);
}

TEST_F(LiveTourEnvironmentTest, TheGrantsAreThoseOfPermissionsAndOtherStepsHold) {
    const Onboarding::Environment env = make();
    probes->set(true, true, true, true);
    readGrants();
    for (Step step : Onboarding::allSteps)
        EXPECT_TRUE(env.granted(step)) << int(step);
    probes->set(false, true, true, false);
    readGrants();
    EXPECT_FALSE(env.granted(Step::microphone));
    EXPECT_TRUE(env.granted(Step::accessibility));
    EXPECT_FALSE(env.granted(Step::screen));
    EXPECT_FALSE(env.signedIn()) << "no account";
    EXPECT_FALSE(env.systemPromptShowing()) << "this desktop shows no permission prompts";
}

TEST_F(LiveTourEnvironmentTest, TheGuideAndThePracticeRequestsGoThroughTheHooksFilledLater) {
    const Onboarding::Environment env = make();
    EXPECT_TRUE(env.errands().isEmpty());
    const Onboarding::Errand downloads{
        QStringLiteral("downloads"), QStringLiteral("Open my Downloads"), QStringLiteral("folder")};
    EXPECT_EQ(env.errandSeen(downloads), Onboarding::ErrandSeen::notLookedYet);
    hooks->errands = [&] { return QList<Onboarding::Errand>{downloads}; };
    hooks->errandSeen = [](const Onboarding::Errand& e) {
        return e.id == QLatin1String("downloads") ? Onboarding::ErrandSeen::done
                                                  : Onboarding::ErrandSeen::undone;
    };
    EXPECT_EQ(env.errands(), QList<Onboarding::Errand>{downloads});
    EXPECT_EQ(env.errandSeen(downloads), Onboarding::ErrandSeen::done);
    env.closeSettings(Step::screen);
    env.closeSettings(std::nullopt);
    EXPECT_EQ(guide, (QStringList{QStringLiteral("done screen"), QStringLiteral("hide")}));
}

} // namespace
} // namespace ixo

// The General pane's model over real settings in a temporary file, a real wake-phrase listener
// (without an engine), the grants on fake probes, chimes on the fake sound server and an
// updater the test steers: the hang-up titles and the placeholder of a time-out off the list,
// the wake row's colour and "Allow…", the battery switch that only works with the wake phrase,
// the chime played on a change and by the button, and the update row in every state.
#include "pages/GeneralPaneModel.h"

#include "base/AppPaths.h"
#include "settings/Permissions.h"
#include "settings/Settings.h"
#include "support/EventLoop.h"
#include "support/FakeAudioBackend.h"
#include "support/FakePermissionProbes.h"
#include "support/FakeUpdater.h"
#include "support/LogFolder.h"
#include "support/SettingsOnDisk.h"
#include "support/VirtualClock.h"
#include "voice/ChimePlayer.h"
#include "window/Controls.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ixo {
namespace {

using WakeStatus = WakeWordListener::Status;
using State = Updater::State;

class GeneralPaneModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        wake.start();
    }

    QString file() const { return folder.filePath(QStringLiteral("ixo.conf")); }

    void grantMicrophone(bool granted) {
        probes->set(granted, true, true, true);
        auto done = std::make_shared<bool>(false);
        refreshInto(done);
        ASSERT_TRUE(test::waitUntil([&] { return *done; }));
    }

    QStringList sounds() const { return audio->events.filter(QStringLiteral("play")); }

    test::LogFolder folder;
    const bool logHere = (AppPaths::overrideSupport(folder.path()), true);
    test::VirtualClock clock;
    Settings settings{std::make_unique<QSettings>(file(), QSettings::IniFormat)};
    std::shared_ptr<test::FakePermissionProbes> probes =
        std::make_shared<test::FakePermissionProbes>();
    Permissions permissions{probes};
    WakeWordListener wake{settings, permissions, WakeWordListener::Parts{}};
    std::shared_ptr<test::FakeAudioBackend> audio = std::make_shared<test::FakeAudioBackend>();
    ChimePlayer chimes{audio};
    test::FakeUpdater updater;
    GeneralPaneModel model{{&settings, &wake, &chimes, &updater, &permissions}};

private:
    QCoro::Task<void> refreshInto(std::shared_ptr<bool> done) {
        co_await permissions.refresh();
        *done = true;
    }
};

TEST_F(GeneralPaneModelTest, HangUpTitleOrThePlaceholderOfATimeOutOffTheList) {
    QStringList titles;
    for (const QVariant& option : GeneralPaneModel::silenceOptions())
        titles << ChoiceOption::from(option).title;
    EXPECT_EQ(titles, (QStringList{"15 seconds", "20 seconds", "30 seconds", "45 seconds",
                                   "1 minute", "90 seconds", "2 minutes"}));

    struct Case {
        double stored;
        const char* shown;
        bool ticked;
    };
    const Case cases[] = {
        {60, "1 minute", true},
        {120, "2 minutes", true},
        {90, "90 seconds", true},
        {30, "30 seconds", true},
        {25, "25 seconds", false},
        {25.9, "25 seconds", false},
        {600, "600 seconds", false},
        // The settings never read less than their shortest time-out.
        {0, "5 seconds", false},
    };
    const QList<ChoiceOption> options = choiceOptions(GeneralPaneModel::silenceOptions());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        settings.setIdleTimeout(c.stored);
        EXPECT_EQ(dropdownTitle(options, model.idleTimeout(), model.idlePlaceholder()),
                  QString::fromUtf8(c.shown));
        bool anyTicked = false;
        for (const MenuEntry& entry : dropdownMenu(options, model.idleTimeout(), {}))
            anyTicked = anyTicked || entry.checked;
        EXPECT_EQ(anyTicked, c.ticked);
        // Showing it changes nothing: the stored value stays.
        EXPECT_EQ(test::settingOnDisk(file(), QStringLiteral("idleTimeout")).toDouble(), c.stored);
    }
}

TEST_F(GeneralPaneModelTest, WakeColourAndAllowFollowTheListenersStatus) {
    struct Case {
        WakeStatus status;
        const char* colour;
        bool allow;
    };
    const Case cases[] = {
        {WakeStatus::off(), "secondaryText", false},
        {WakeStatus::listening(), "success", false},
        {WakeStatus::paused(WakeWordListener::onBatteryPower), "secondaryText", false},
        {WakeStatus::paused(QStringLiteral("anything")), "secondaryText", false},
        {WakeStatus::unavailable(WakeWordListener::noRecognizer), "warning", false},
        {WakeStatus::unavailable(WakeWordListener::microphoneNotAllowed), "warning", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WakeWordListener::summaryOf(c.status).toStdString());
        EXPECT_EQ(GeneralPaneModel::wakeColor(c.status), QString::fromUtf8(c.colour));
        EXPECT_EQ(GeneralPaneModel::wakeNeedsPermission(c.status), c.allow);
    }

    // The real listener: on without the microphone, the row offers "Allow…", which asks for it.
    grantMicrophone(false);
    EXPECT_EQ(model.wakeSummary(), WakeWordListener::offSummary);
    model.setWakeWord(true);
    EXPECT_EQ(model.wakeSummary(), WakeWordListener::microphoneNotAllowed);
    EXPECT_EQ(model.wakeColor(), QStringLiteral("warning"));
    EXPECT_TRUE(model.wakeNeedsPermission());
    model.allowWake();
    EXPECT_TRUE(
        test::waitUntil([&] { return probes->count(QStringLiteral("open Microphone")) == 1; }));
}

TEST_F(GeneralPaneModelTest, BatterySwitchWorksOnlyWithTheWakePhrase) {
    settings.setWakeOnBattery(true);
    settings.setWakeWord(false);
    model.setWakeOnBattery(false);
    EXPECT_TRUE(settings.wakeOnBattery());
    EXPECT_EQ(test::settingOnDisk(file(), QStringLiteral("wakeOnBattery")).toBool(), true);
    model.setWakeWord(true);
    model.setWakeOnBattery(false);
    EXPECT_FALSE(settings.wakeOnBattery());
    EXPECT_EQ(test::settingOnDisk(file(), QStringLiteral("wakeOnBattery")).toBool(), false);
}

TEST_F(GeneralPaneModelTest, RowTextsFollowTheSettings) {
    struct Case {
        TriggerKey key;
        const char* subtitle;
    };
    for (const Case& c : {Case{TriggerKey::fn, "Double-tap Fn, then just speak."},
                          Case{TriggerKey::shift, "Double-tap ⇧ Shift, then just speak."}}) {
        settings.setTrigger(c.key);
        EXPECT_EQ(model.shortcutSubtitle(), QString::fromUtf8(c.subtitle));
    }
    model.setTrigger(QStringLiteral("control"));
    EXPECT_EQ(settings.trigger(), TriggerKey(TriggerKey::control));
    model.setTrigger(QStringLiteral("Hyper"));
    EXPECT_EQ(settings.trigger(), TriggerKey(TriggerKey::control));

    settings.setAutoSignIn(false);
    EXPECT_EQ(
        model.signInSubtitle(),
        QStringLiteral("Ixo stops and asks you to sign in yourself whenever a site needs it."));
    settings.setAutoSignIn(true);
    EXPECT_TRUE(
        model.signInSubtitle().startsWith(QStringLiteral("When a site asks you to sign in")));

    settings.setChime(Chime::musicBox);
    EXPECT_EQ(model.chimeSubtitle(), QStringLiteral("Three tiny, twinkly notes"));
    // With the chime off the chooser takes nothing, and still describes the chosen chime.
    settings.setPlayChime(false);
    model.setChime(QStringLiteral("harp"));
    EXPECT_EQ(settings.chime(), Chime(Chime::musicBox));
    EXPECT_EQ(model.chimeSubtitle(), QStringLiteral("Three tiny, twinkly notes"));

    // Every keystroke, an empty name included.
    model.setUserName(QStringLiteral("A"));
    model.setUserName(QString());
    EXPECT_EQ(test::settingOnDisk(file(), QStringLiteral("userName")).toString(), QString());
}

TEST_F(GeneralPaneModelTest, ChimeSoundsOnAChangeAndThePlayButtonRestartsIt) {
    int chosen = 0;
    QObject::connect(&model, &GeneralPaneModel::chimeChosen, [&] { ++chosen; });
    EXPECT_EQ(sounds(), QStringList());
    model.setChime(QStringLiteral("glass"));
    EXPECT_EQ(chosen, 1);
    // The same chime again is no change.
    model.setChime(QStringLiteral("glass"));
    EXPECT_EQ(chosen, 1);

    model.playChosenChime();
    model.playChosenChime();
    ASSERT_EQ(sounds().size(), 2);
    // The second press stopped the first sound before it started again.
    const QStringList events = audio->events;
    EXPECT_EQ(events.mid(events.indexOf(sounds()[0]) + 1, 2),
              (QStringList{QStringLiteral("stop sound"), sounds()[1]}));
}

TEST_F(GeneralPaneModelTest, UpdateRowOffersWhatTheStateAllows) {
    struct Case {
        State state;
        const char* version;
        bool canUpdate;
        const char* accessory;
        bool canCheck;
        const char* colour;
    };
    const Case cases[] = {
        {State::idle, "", true, "check", true, "secondaryText"},
        {State::idle, "", false, "check", false, "secondaryText"},
        {State::upToDate, "", true, "check", true, "secondaryText"},
        {State::failed, "", true, "check", true, "secondaryText"},
        {State::failed, "", false, "check", false, "secondaryText"},
        {State::checking, "", true, "progress", false, "secondaryText"},
        {State::downloading, "1.5.0", true, "progress", false, "accent"},
        {State::installing, "1.5.0", true, "progress", false, "accent"},
        {State::ready, "1.5.0", true, "restart", false, "accent"},
        {State::manual, "1.5.0", false, "download", false, "accent"},
    };
    EXPECT_EQ(model.versionTitle(), QStringLiteral("Ixo 1.4.2"));
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(int(c.state)).arg(c.canUpdate).toStdString());
        updater.setCanUpdate(c.canUpdate);
        updater.set(c.state, QString::fromUtf8(c.version));
        updater.calls.clear();
        EXPECT_EQ(model.updateAccessory(), QString::fromUtf8(c.accessory));
        EXPECT_EQ(model.canCheck(), c.canCheck);
        EXPECT_EQ(model.updateSummaryColor(), QString::fromUtf8(c.colour));
        EXPECT_EQ(model.updateSummary(), updater.summary());
        // Only the button shown (and enabled) reaches the updater.
        model.checkNow();
        model.restartNow();
        model.download();
        QStringList expected;
        if (c.canCheck) expected << QStringLiteral("check(user)");
        if (c.state == State::ready) expected << QStringLiteral("install(trash)");
        if (c.state == State::manual) expected << QStringLiteral("openDownload");
        EXPECT_EQ(updater.calls, expected);
    }
    updater.set(State::failed, {}, QStringLiteral("Couldn't reach the update server."));
    EXPECT_EQ(model.updateSummary(), QStringLiteral("Couldn't reach the update server."));
}

} // namespace
} // namespace ixo

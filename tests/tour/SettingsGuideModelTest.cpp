// What the settings guide's card says for each step and state, and its demonstration switch,
// which turns on and off every 1.2 s by the clock.
#include "tour/SettingsGuideModel.h"

#include "overlay/BirdPalette.h"
#include "support/VirtualClock.h"

#include <gtest/gtest.h>

using namespace ixo;
using Step = Onboarding::Step;

TEST(SettingsGuideModelTest, TheCardSaysWhatToChangeInTheSettingsItStandsBeside) {
    const QString hear = QStringLiteral("Let me hear you");
    const QString click = QStringLiteral("Let me click for you");
    const QString anyMicrophone =
        QStringLiteral("Plug in a microphone, or unmute the one you have.");
    const QString assistive = QStringLiteral("Turn on your desktop's assistive technologies.");
    // None of these settings lists applications: the sound pages list input devices, the
    // accessibility pages switch assistive technologies on for the session. So no card offers
    // our icon to drag, and each names what is there to change.
    const struct {
        Step step;
        const char* program;
        QString title;
        QString detail;
    } cases[] = {
        {Step::microphone, "pavucontrol", hear,
         QStringLiteral("Under Input Devices, click your microphone's mute button to unmute it, "
                        "then set it as fallback.")},
        {Step::microphone, "gnome-control-center", hear,
         QStringLiteral("Under Input, choose your microphone and unmute it.")},
        {Step::microphone, "systemsettings5", hear,
         QStringLiteral("Under Input Devices, unmute your microphone and make it the default.")},
        {Step::microphone, "", hear, anyMicrophone},
        {Step::microphone, "some-mixer", hear, anyMicrophone},
        {Step::accessibility, "xfce4-accessibility-settings", click,
         QStringLiteral("Tick \u201CEnable assistive technologies\u201D, then log in again.")},
        {Step::accessibility, "gnome-control-center", click, assistive},
        {Step::accessibility, "", click, assistive},
        {Step::screen, "", QStringLiteral("Let me see your screen"),
         QStringLiteral("Your desktop isn't letting me take screenshots yet.")},
    };
    SettingsGuideModel model;
    for (const auto& c : cases) {
        SCOPED_TRACE(
            QStringLiteral("%1 %2").arg(int(c.step)).arg(QLatin1String(c.program)).toStdString());
        model.setStep(c.step);
        model.setProgram(QString::fromUtf8(c.program));
        EXPECT_EQ(model.title(), c.title);
        EXPECT_EQ(model.detail(), c.detail);
        // The mixer has a mute button, no switch: the card shows no switch beside it.
        EXPECT_EQ(model.demoShown(),
                  !(c.step == Step::microphone && QLatin1String(c.program) == "pavucontrol"));
    }
    // The stressed word in italics and mint; the thank-you's first sentence too.
    model.setStep(Step::accessibility);
    EXPECT_EQ(model.titleMarkup(),
              QStringLiteral("Let <i><font color=\"#8dffc9\">me</font></i> click for you"));
    EXPECT_EQ(model.thanksMarkup(),
              QStringLiteral("<i><font color=\"#8dffc9\">Thanks. </font></i>I'm on."));
    // The bird's accents, as the rest of the tour paints them.
    EXPECT_EQ(SettingsGuideModel::mint(), qColor(BirdPalette::accent()[0]));
    EXPECT_EQ(SettingsGuideModel::green(), qColor(BirdPalette::accent()[1]));

    // Each change is announced once.
    int changed = 0;
    QObject::connect(&model, &SettingsGuideModel::changed, [&] { ++changed; });
    model.setDone(true);
    model.setDone(true);
    model.setProgram(QStringLiteral("pavucontrol"));
    model.setProgram(QStringLiteral("pavucontrol"));
    model.setStep(Step::accessibility);
    EXPECT_EQ(changed, 2);
}

TEST(SettingsGuideModelTest, TheDemoSwitchIsOnInOddPeriodsOfTheClock) {
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    const struct {
        qint64 ms;
        bool on;
    } cases[] = {
        {0, false},    {1199, false}, {1200, true},  {2399, true},
        {2400, false}, {-1, true},    {-1200, true}, {-1201, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SettingsGuideModel::demoOnAt(reference.addMSecs(c.ms)), c.on) << c.ms;

    // While animating, the switch follows the clock by itself, one turn per period.
    test::VirtualClock clock(QDateTime(QDate(2026, 3, 2), QTime(9, 0, 0, 300), Qt::UTC));
    SettingsGuideModel model;
    int flips = 0;
    QObject::connect(&model, &SettingsGuideModel::demoOnChanged, [&] { ++flips; });
    model.setAnimating(true);
    bool last = model.demoOn();
    EXPECT_EQ(last, SettingsGuideModel::demoOnAt(Clock::now()));
    for (int period = 0; period < 5; ++period) {
        clock.advance(seconds(1.2));
        EXPECT_EQ(model.demoOn(), SettingsGuideModel::demoOnAt(Clock::now()));
        EXPECT_NE(model.demoOn(), last) << period;
        last = model.demoOn();
    }
    EXPECT_EQ(flips, 5);
    // Still: no timer, no turns.
    model.setAnimating(false);
    EXPECT_EQ(clock.pendingCount(), 0u);
    clock.advance(seconds(5));
    EXPECT_EQ(flips, 5);
}

// What the settings guide's card says for each step and state, and its demonstration switch,
// which turns on and off every 1.2 s by the clock.
#include "tour/SettingsGuideModel.h"

#include "overlay/BirdPalette.h"
#include "support/VirtualClock.h"

#include <QMimeData>

#include <gtest/gtest.h>

using namespace ixo;
using Step = Onboarding::Step;

TEST(SettingsGuideModelTest, TheCardSpeaksForItsStepUntilTheRowIsRinged) {
    const QString dragIn = QStringLiteral("Drag me into the list");
    const QString switchOn = QStringLiteral("Switch me on");
    const QString ringed = QStringLiteral("I'm ringed in green in the list.");
    const struct {
        Step step;
        bool pointing;
        bool icon;
        QString title;
        QString detail;
    } cases[] = {
        {Step::microphone, false, false, switchOn,
         QStringLiteral("Find me in the list and flip my switch.")},
        {Step::accessibility, false, true, dragIn,
         QStringLiteral("Then make sure my switch is on. Already there? Just switch me on.")},
        {Step::screen, false, true, dragIn,
         QStringLiteral("Then make sure my switch is on. Already there? Just switch me on.")},
        {Step::microphone, true, false, switchOn, ringed},
        {Step::accessibility, true, true, switchOn, ringed},
        {Step::screen, true, true, switchOn, ringed},
    };
    SettingsGuideModel model;
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(int(c.step)).arg(c.pointing).toStdString());
        model.setStep(c.step);
        model.setPointing(c.pointing);
        EXPECT_EQ(model.showsDraggableIcon(), c.icon);
        EXPECT_EQ(model.title(), c.title);
        EXPECT_EQ(model.detail(), c.detail);
    }
    // The stressed word in italics and mint; the thank-you's first sentence too.
    model.setStep(Step::accessibility);
    model.setPointing(false);
    EXPECT_EQ(model.titleMarkup(),
              QStringLiteral("Drag <i><font color=\"#8dffc9\">me</font></i> into the list"));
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
    model.setPointing(true);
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

TEST(SettingsGuideModelTest, TheIconDragsOurDesktopEntryFile) {
    const QUrl entry = QUrl::fromLocalFile(QStringLiteral("/usr/share/applications/ixo.desktop"));
    const std::unique_ptr<QMimeData> data = SettingsGuideModel::dragData(entry);
    EXPECT_EQ(data->urls(), QList<QUrl>{entry});
    EXPECT_EQ(data->data(QStringLiteral("text/uri-list")).trimmed(),
              QByteArray("file:///usr/share/applications/ixo.desktop"));
    EXPECT_FALSE(SettingsGuideModel::dragData(QUrl())->hasUrls());
}

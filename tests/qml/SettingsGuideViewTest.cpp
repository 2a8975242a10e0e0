// The settings guide's card rendered offscreen in each of its states against its pictures, its
// demonstration switch following the model, and the ring over a row.
#include "qml/WindowTypes.h"
#include "qml/island/IslandWindows.h"
#include "qml/tour/SettingsGuideWindows.h"
#include "support/ClockAnimations.h"
#include "support/FakeAppearance.h"
#include "support/Golden.h"
#include "support/QmlScene.h"
#include "support/VirtualClock.h"
#include "tour/SettingsGuideModel.h"

#include <QQuickItem>

#include <gtest/gtest.h>

namespace ixo {
namespace {

using Step = Onboarding::Step;

const char* const cardScene = R"(
import QtQuick
import Ixo

Rectangle {
    required property SettingsGuideModel guide
    color: "#d8dde3"
    SettingsGuideCard {
        objectName: "card"
        x: 12; y: 12
        guide: parent.guide
    }
}
)";

const char* const ringScene = R"(
import QtQuick
import Ixo

Rectangle {
    required property SettingsGuideModel guide
    color: "#f4f4f4"
    Text { x: 28; y: 22; text: "Ixo"; font.pixelSize: 14 }
    RowRing { x: 8; y: 10; width: 300; height: 40; guide: parent.guide }
}
)";

class SettingsGuideViewTest : public ::testing::Test {
protected:
    SettingsGuideViewTest() { qml::ThemeForeign::setInstance(&theme); }
    ~SettingsGuideViewTest() override { qml::ThemeForeign::setInstance(nullptr); }

    QImage render(const char* scene, QSize size) {
        test::QmlScene view(size);
        const bool loaded =
            view.load(scene, {{QStringLiteral("guide"), QVariant::fromValue(&model)}});
        EXPECT_TRUE(loaded) << view.errors().toStdString();
        if (!loaded) return {};
        view.show();
        EXPECT_TRUE(view.waitForStillPicture());
        return view.grab();
    }

    // Frames of `s` seconds of the test's time, the knob's spring moving with them.
    void run(double s) {
        for (int frame = 0; frame < int(s * 60); ++frame) {
            clock.advance(seconds(1.0 / 60));
            animations.step();
        }
    }

    // The first moment of an "off" period of the demonstration switch.
    test::VirtualClock clock{QDateTime(QDate(2026, 3, 2), QTime(9, 0, 0, 0), Qt::UTC)};
    test::ClockAnimations animations;
    test::FakeAppearance appearance{Appearance::Scheme::Dark};
    Theme theme{appearance};
    SettingsGuideModel model;
};

TEST_F(SettingsGuideViewTest, EachStateOfTheCard) {
    const struct {
        const char* name;
        Step step;
        bool done;
    } states[] = {
        {"settings-guide-microphone", Step::microphone, false},
        {"settings-guide-accessibility", Step::accessibility, false},
        {"settings-guide-thanks", Step::screen, true},
    };
    for (const auto& s : states) {
        SCOPED_TRACE(s.name);
        model.setStep(s.step);
        model.setDone(s.done);
        const QImage picture = render(cardScene, QSize(320, 160));
        ASSERT_FALSE(picture.isNull());
        EXPECT_TRUE(test::matchesGolden(picture, QString::fromUtf8(s.name)));
    }
}

TEST_F(SettingsGuideViewTest, TheDemoSwitchShowsTheModelsPhase) {
    model.setStep(Step::microphone);
    test::QmlScene view(QSize(320, 160));
    ASSERT_TRUE(view.load(cardScene, {{QStringLiteral("guide"), QVariant::fromValue(&model)}}))
        << view.errors().toStdString();
    view.show();
    auto* knob = view.find<QQuickItem>(QStringLiteral("knob"));
    ASSERT_NE(knob, nullptr);
    ASSERT_FALSE(model.demoOn());
    const double off = knob->x();
    model.setAnimating(true);
    // The switch turns on a millisecond into the next period, 1.2 s on; the knob springs
    // across well before the period after that.
    run(0.1);
    EXPECT_FALSE(model.demoOn());
    EXPECT_EQ(knob->x(), off);
    run(1.15);
    ASSERT_TRUE(model.demoOn());
    run(1.0);
    ASSERT_TRUE(model.demoOn());
    EXPECT_NEAR(knob->x() - off, 12, 0.5) << "the knob moves from 6 left to 6 right";
    model.setAnimating(false);
}

TEST_F(SettingsGuideViewTest, TheRingAroundARow) {
    const QImage picture = render(ringScene, QSize(316, 60));
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(test::matchesGolden(picture, QStringLiteral("settings-guide-ring")));
    // The band is the ring's green; the row inside shows through.
    EXPECT_EQ(picture.pixelColor(8 + 3 + 1 + 20, 10 + 3 + 1).rgb() & 0xffffff,
              QColor(46, 219, 143).rgb() & 0xffffff);
    EXPECT_EQ(picture.pixelColor(200, 30), QColor(0xf4, 0xf4, 0xf4));
}

TEST_F(SettingsGuideViewTest, TheRealWindowsNeverTakeTheKeyboardAndTheRingNoClicks) {
    const SettingsGuideWindowFactory factory = settingsGuideWindowFactory();
    ASSERT_TRUE(factory);
    const std::unique_ptr<QWindow> card = factory.card(model);
    const std::unique_ptr<QWindow> ring = factory.ring(model);
    for (QWindow* window : {card.get(), ring.get()}) {
        auto* quick = qobject_cast<IslandQuickWindow*>(window);
        ASSERT_NE(quick, nullptr);
        EXPECT_NE(quick->content(), nullptr) << quick->errors().toStdString();
        EXPECT_TRUE(window->flags() & Qt::BypassWindowManagerHint);
        EXPECT_TRUE(window->flags() & Qt::WindowDoesNotAcceptFocus);
    }
    EXPECT_FALSE(card->flags() & Qt::WindowTransparentForInput) << "the icon is dragged from it";
    EXPECT_TRUE(ring->flags() & Qt::WindowTransparentForInput);
}

} // namespace
} // namespace ixo

#include "qml/BirdItem.h"

#include "overlay/BirdPalette.h"
#include "support/QmlScene.h"
#include "support/VirtualClock.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ixo {
namespace {

// The mood set in QML reaches the bird, and the bird in a shown window eases into its colours
// on the frames of Clock.
TEST(BirdItemTest, DrawsTheBirdInTheMoodSetInQml) {
    test::VirtualClock clock;
    AppState state;
    state.setPhase(Phase::speaking());
    test::QmlScene scene{QSize(44, 30)};
    scene.setContextProperty(QStringLiteral("appStateOfTest"), &state);
    ASSERT_TRUE(scene.load(R"(
        import QtQuick
        import Ixo
        Item {
            IxoBird {
                objectName: "bird"
                anchors.fill: parent
                appState: appStateOfTest
                shown: true
                mood: BirdMood.Speaking
                phase: appStateOfTest.phase
            }
        })"))
        << scene.errors().toStdString();
    auto* item = scene.find<BirdItem>(QStringLiteral("bird"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->mood(), BirdItem::Mood::Speaking);
    EXPECT_EQ(item->phase(), Phase::speaking());
    scene.show();

    // The chest of an 18-point bird, 7 points from the right edge, in a 44 x 30 view.
    const double scale = 18 / 665.3;
    const QPointF chest(44 - 7 - 593.7 * scale + 380 * scale, 6 + 420 * scale);
    const auto chestColour = [&] {
        const QImage picture = scene.grab();
        const qreal ratio = picture.devicePixelRatio();
        return picture.pixelColor((chest * ratio).toPoint());
    };
    const auto near = [](const QColor& actual, const Rgba& expected) {
        return std::abs(actual.redF() - expected.r) < 0.03 &&
               std::abs(actual.greenF() - expected.g) < 0.03 &&
               std::abs(actual.blueF() - expected.b) < 0.03;
    };

    clock.advance(seconds(0.8));
    const QColor speaking = chestColour();
    EXPECT_TRUE(near(speaking, BirdPalette::speaking().body)) << speaking.name().toStdString();

    item->setMood(BirdItem::Mood::Trouble);
    clock.advance(seconds(0.8));
    const QColor trouble = chestColour();
    EXPECT_TRUE(near(trouble, BirdPalette::trouble().body)) << trouble.name().toStdString();
    scene.close();
}

} // namespace
} // namespace ixo

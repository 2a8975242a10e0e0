// The island's ears as QML lays them out: the bird in the left ear, the voice indicator in
// the right, the ribbon under them, all reading one AppState, rendered offscreen.
#include "assistant/AppState.h"
#include "support/QmlScene.h"
#include "support/VirtualClock.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

namespace ixo {
namespace {

// Lit pixels (brighter than the black card) inside a rectangle of points, and their mean
// colour.
struct Lit {
    int count = 0;
    double red = 0, green = 0, blue = 0;
};

Lit lit(const QImage& picture, QRectF points) {
    Lit l;
    const qreal ratio = picture.devicePixelRatio();
    const QRect pixels = QRectF(points.topLeft() * ratio, points.size() * ratio).toRect();
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            if (c.red() + c.green() + c.blue() < 60) continue;
            ++l.count;
            l.red += c.red();
            l.green += c.green();
            l.blue += c.blue();
        }
    if (l.count > 0) {
        l.red /= l.count;
        l.green /= l.count;
        l.blue /= l.count;
    }
    return l;
}

TEST(EarsSceneTest, TheThreeSignsOfAConversationDrawInTheirPlaces) {
    test::VirtualClock clock;
    AppState state;
    state.setPhase(Phase::listening());
    test::QmlScene scene(QSize(272, 44));
    scene.setContextProperty(QStringLiteral("conversation"), &state);
    ASSERT_TRUE(scene.load(R"(
        import QtQuick
        import Ixo
        Rectangle {
            color: "black"
            Row {
                x: 0; y: 0; height: 32
                IxoBird {
                    width: 36; height: 32
                    appState: conversation
                    shown: true
                    mood: BirdMood.Hearing
                    phase: conversation.phase
                }
                Item { width: 200; height: 32 }
                IxoVoice {
                    width: 36; height: 32
                    appState: conversation
                    shown: true
                    mode: VoiceMode.Hearing
                }
            }
            IxoRibbon {
                x: 36; y: 32; width: 200; height: 10
                appState: conversation
                voice: RibbonVoice.You
            }
        })"))
        << scene.errors().toStdString();
    scene.show();
    // The user talks for a second.
    for (int frame = 0; frame < 60; ++frame) {
        state.setMicLevel(0.7f);
        clock.advance(seconds(1.0 / 60));
    }
    const QImage picture = scene.writePng(QStringLiteral("ears-scene.png"));
    ASSERT_FALSE(picture.isNull());

    // Left ear: the bird, cyan while it hears the user (its glow and body).
    const Lit bird = lit(picture, QRectF(0, 0, 36, 32));
    EXPECT_GT(bird.count, 60);
    EXPECT_GT(bird.blue, bird.red);
    EXPECT_GT(bird.green, bird.red);
    // Right ear: the arcs in the user's light blue.
    const Lit voice = lit(picture, QRectF(236, 0, 36, 32));
    EXPECT_GT(voice.count, 10);
    EXPECT_GT(voice.blue, voice.red + 40);
    // Under the ears: the ribbon, in the same blue, across its middle.
    const Lit ribbon = lit(picture, QRectF(86, 32, 100, 10));
    EXPECT_GT(ribbon.count, 50);
    EXPECT_GT(ribbon.blue, ribbon.red + 40);
    // Between the ears, where the notch is, nothing is drawn.
    EXPECT_EQ(lit(picture, QRectF(60, 0, 150, 30)).count, 0);
}

} // namespace
} // namespace ixo

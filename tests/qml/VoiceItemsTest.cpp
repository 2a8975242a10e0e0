// The voice indicator's and the ribbon's Qt Quick items in an offscreen scene: QML picks the
// mode and the voice by name, the drawings read the levels of the AppState QML hands them,
// and what they draw reaches the window.
#include "qml/VoiceItems.h"
#include "assistant/AppState.h"
#include "support/QmlScene.h"
#include "support/VirtualClock.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

namespace ixo {
namespace {

// What a region of the picture shows: how many pixels are lit (not the black background),
// their summed channels, and the rows they span.
struct Region {
    int lit = 0;
    double red = 0, green = 0, blue = 0;
    int top = 1 << 30, bottom = -1;
};

Region look(const QImage& picture, QRectF points) {
    Region r;
    const qreal ratio = picture.devicePixelRatio();
    const QRect pixels = QRectF(points.topLeft() * ratio, points.size() * ratio).toRect();
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            if (c.red() + c.green() + c.blue() < 60) continue;
            ++r.lit;
            r.red += c.red();
            r.green += c.green();
            r.blue += c.blue();
            r.top = std::min(r.top, y);
            r.bottom = std::max(r.bottom, y);
        }
    }
    return r;
}

class VoiceItemsTest : public ::testing::Test {
protected:
    void SetUp() override {
        scene.setContextProperty(QStringLiteral("appStateOfTest"), &state);
        ASSERT_TRUE(scene.load(R"(
            import QtQuick
            import Ixo
            Rectangle {
                color: "black"
                IxoVoice {
                    objectName: "voice"
                    x: 10; y: 10; width: 28; height: 22
                    appState: appStateOfTest
                    shown: true
                    mode: VoiceMode.Hearing
                }
                IxoRibbon {
                    objectName: "ribbon"
                    x: 50; y: 10; width: 120; height: 16
                    appState: appStateOfTest
                    voice: RibbonVoice.Ixo
                }
            })"))
            << scene.errors().toStdString();
        voice = scene.find<VoiceItem>(QStringLiteral("voice"));
        ribbon = scene.find<RibbonItem>(QStringLiteral("ribbon"));
        ASSERT_TRUE(voice && ribbon);
        scene.show();
    }

    void run(double s) {
        for (double t = 0; t < s; t += 1.0 / 60)
            clock.advance(seconds(1.0 / 60));
    }

    test::VirtualClock clock;
    AppState state;
    test::QmlScene scene{QSize(200, 60)};
    VoiceItem* voice = nullptr;
    RibbonItem* ribbon = nullptr;
    const QRectF voiceArea{10, 10, 28, 22};
    const QRectF ribbonArea{50, 10, 120, 16};
};

TEST_F(VoiceItemsTest, TheModeAndTheVoiceComeFromQmlByName) {
    EXPECT_EQ(voice->mode(), qml::VoiceModes::Hearing);
    EXPECT_TRUE(voice->shown());
    EXPECT_EQ(ribbon->voice(), qml::RibbonVoices::Ixo);

    state.setMicLevel(0.6f);
    state.setOutputLevel(0.6f);
    run(1);
    QImage picture = scene.writePng(QStringLiteral("voice-items.png"));
    const Region arcs = look(picture, voiceArea);
    ASSERT_GT(arcs.lit, 10);
    EXPECT_GT(arcs.blue, 1.5 * arcs.red) << "the user's light blue";
    const Region line = look(picture, ribbonArea);
    ASSERT_GT(line.lit, 50);
    EXPECT_GT(line.red, 1.5 * line.blue) << "the program's warm yellow";

    voice->setProperty("mode", int(qml::VoiceModes::Muted));
    EXPECT_EQ(voice->mode(), qml::VoiceModes::Muted);
    voice->setProperty("mode", 42);
    EXPECT_EQ(voice->mode(), qml::VoiceModes::Muted) << "not a mode";
    run(0.5);
    const Region icon = look(scene.grab(), voiceArea);
    ASSERT_GT(icon.lit, 10);
    EXPECT_NEAR(icon.red / icon.lit, icon.blue / icon.lit, 8) << "the icon is grey-white";
    EXPECT_NEAR(icon.green / icon.lit, icon.blue / icon.lit, 8);

    voice->setShown(false);
    voice->setProperty("mode", int(qml::VoiceModes::Hush));
    run(0.5);
    EXPECT_EQ(look(scene.grab(), voiceArea).lit, 0);
}

// The drawings follow the levels of the AppState QML handed the items: the ribbon swells
// with the program's voice.
TEST_F(VoiceItemsTest, TheDrawingsReadTheLevelsOfTheirAppState) {
    run(1);
    const Region silent = look(scene.grab(), ribbonArea);
    state.setOutputLevel(0.8f);
    run(1);
    const Region loud = look(scene.grab(), ribbonArea);
    ASSERT_GT(silent.lit, 0);
    EXPECT_GT(loud.bottom - loud.top, silent.bottom - silent.top + 2);
}

} // namespace
} // namespace ixo

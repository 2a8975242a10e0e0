// The palette as QML's singleton `Theme`, and the digits item, in an offscreen scene: bound
// colours switch with the appearance on the items already made.
#include "qml/WindowTypes.h"
#include "qml/DigitsText.h"
#include "support/FakeAppearance.h"
#include "support/QmlScene.h"

#include <QColor>
#include <QQuickItem>

#include <gtest/gtest.h>

namespace ixo {
namespace {

using Scheme = Appearance::Scheme;

TEST(WindowTypesTest, ThemeColoursSwitchOnTheItemsAlreadyMade) {
    test::FakeAppearance appearance(Scheme::Light);
    Theme theme(appearance);
    qml::ThemeForeign::setInstance(&theme);
    test::QmlScene scene(QSize(120, 60));
    ASSERT_TRUE(scene.load(R"(
        import QtQuick
        import Ixo
        Rectangle {
            color: Theme.canvas
            Rectangle {
                objectName: "card"
                x: 10; y: 10; width: 50; height: 30
                color: Theme.card
                border.color: Theme.panelBorder
            }
        }
    )")) << scene.errors().toStdString();
    QQuickItem* card = scene.find<QQuickItem>(QStringLiteral("card"));
    ASSERT_NE(card, nullptr);

    QImage picture = scene.grab();
    EXPECT_EQ(picture.pixelColor(100, 50), QColor(0xF4, 0xF1, 0xEA));
    EXPECT_EQ(picture.pixelColor(30, 25), QColor(0xFF, 0xFD, 0xF9));

    appearance.setScheme(Scheme::Dark);
    EXPECT_EQ(scene.find<QQuickItem>(QStringLiteral("card")), card) << "not rebuilt";
    EXPECT_EQ(card->property("color").value<QColor>(), QColor(0x23, 0x22, 0x20));
    picture = scene.grab();
    EXPECT_EQ(picture.pixelColor(100, 50), QColor(0x16, 0x15, 0x14));
    EXPECT_EQ(picture.pixelColor(30, 25), QColor(0x23, 0x22, 0x20));
    qml::ThemeForeign::setInstance(nullptr);
}

TEST(WindowTypesTest, DigitsTextKeepsItsWidthAsItsDigitsChange) {
    test::FakeAppearance appearance;
    Theme theme(appearance);
    qml::ThemeForeign::setInstance(&theme);
    test::QmlScene scene(QSize(120, 40));
    ASSERT_TRUE(scene.load(R"(
        import QtQuick
        import Ixo
        Item {
            DigitsText {
                objectName: "time"
                text: "11:11"
                font: Theme.sans(13)
                color: Theme.ink
            }
        }
    )")) << scene.errors().toStdString();
    auto* time = scene.find<qml::DigitsText>(QStringLiteral("time"));
    ASSERT_NE(time, nullptr);
    const qreal width = time->implicitWidth();
    EXPECT_GT(width, 0);
    for (const char* text : {"00:00", "47:08", "99:59"}) {
        time->setText(QString::fromLatin1(text));
        EXPECT_DOUBLE_EQ(time->implicitWidth(), width) << text;
    }
    // The item draws its digits in the ink colour.
    time->setText(QStringLiteral("88:88"));
    time->setSize(QSizeF(time->implicitWidth(), time->implicitHeight()));
    const QImage picture = scene.grab();
    int inked = 0;
    for (int y = 0; y < int(time->implicitHeight()); ++y)
        for (int x = 0; x < int(width); ++x)
            if (picture.pixelColor(x, y).lightness() < 128) ++inked;
    EXPECT_GT(inked, 20);
    qml::ThemeForeign::setInstance(nullptr);
}

} // namespace
} // namespace ixo

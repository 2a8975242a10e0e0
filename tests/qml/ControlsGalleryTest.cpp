// Every shared control in its usual states, rendered light and dark and compared with the
// checked-in pictures (tests/data/golden/controls-gallery-*.png).
#include "qml/WindowTypes.h"
#include "support/EventLoop.h"
#include "support/FakeAppearance.h"
#include "support/Golden.h"
#include "support/QmlScene.h"

#include <QQuickItem>

#include <gtest/gtest.h>

namespace ixo {
namespace {

using Scheme = Appearance::Scheme;

const char* const gallery = R"(
import QtQuick
import Ixo

Rectangle {
    id: root
    color: Theme.canvas

    component Kinds: Row {
        id: kinds
        property string kind
        spacing: 10
        FlowButton { kind: kinds.kind; text: "Continue" }
        FlowButton { kind: kinds.kind; text: "Continue"; compact: true }
        FlowButton { kind: kinds.kind; text: "Continue"; enabled: false }
        FlowButton { kind: kinds.kind; text: "Search"; icon: "magnifyingglass"; compact: true }
    }

    Column {
        x: 20; y: 20
        width: 380
        spacing: 12

        PageHeader { title: "Controls"; subtitle: "Every shared control, at rest." }
        Kinds { kind: "primary" }
        Kinds { kind: "secondary" }
        Kinds { kind: "destructive" }
        Kinds { kind: "upgrade" }
        Rectangle {
            width: forestKinds.width + 16; height: 52; radius: 12
            color: Theme.forest
            Kinds { id: forestKinds; x: 8; y: 8; kind: "onForest" }
        }
        Item {
            width: 380; height: 36
            FlowButton { objectName: "fullWidth"; fullWidth: true; text: "Sign in" }
        }
        Row {
            spacing: 16
            LinkButton { text: "Forgot password?"; color: Theme.secondaryText; anchors.verticalCenter: parent.verticalCenter }
            FlowSwitch { checked: false }
            FlowSwitch { checked: true }
            StatPill { icon: "clock"; text: "12 runs" }
        }
        FlowField { width: 380; placeholder: "Email" }
        FlowField { width: 380; text: "ada@example.com" }
        FlowField { objectName: "focused"; width: 380; text: "secret"; password: true }
        Row {
            spacing: 12
            FlowDropdown {
                width: 200
                options: [{value: "fn", title: "Fn key"}, {value: "ctrl", title: "Right Ctrl"}]
                selection: "ctrl"
            }
            FlowSegmented {
                objectName: "segmented"
                options: [{value: 0, title: "Once"}, {value: 1, title: "Daily"}, {value: 2, title: "Weekly"}]
                selection: 1
            }
        }
    }

    Column {
        x: 440; y: 20
        width: 380
        spacing: 16
        Row {
            spacing: 12
            IxoMark { size: 40 }
            IxoMark { size: 64 }
        }
        Caption { text: "Voice and sound" }
        SettingsCard {
            title: "Listening"
            footer: "The assistant listens only while the trigger key is held or after the wake phrase."
            SettingsRow {
                title: "Play a chime"
                subtitle: "When listening starts and stops."
                icon: "speaker.wave.2"
                iconTint: Theme.accent
                FlowSwitch { checked: true }
            }
            RowDivider {}
            SettingsRow {
                title: "Microphone"
                subtitle: "Not allowed yet"
                subtitleColor: Theme.warning
                icon: "waveform"
                iconTint: Theme.warning
                FlowButton { text: "Allow"; compact: true; kind: "secondary" }
            }
            RowDivider {}
            SettingsRow { title: "Sign out"; FlowButton { text: "Sign out"; compact: true; kind: "destructive" } }
        }
    }
}
)";

class ControlsGalleryTest : public ::testing::TestWithParam<Scheme> {};

TEST_P(ControlsGalleryTest, MatchesItsPicture) {
    test::FakeAppearance appearance(GetParam());
    Theme theme(appearance);
    qml::ThemeForeign::setInstance(&theme);
    test::QmlScene scene(QSize(840, 660));
    ASSERT_TRUE(scene.load(gallery)) << scene.errors().toStdString();
    scene.show();

    QQuickItem* focused = scene.find<QQuickItem>(QStringLiteral("focused"));
    ASSERT_NE(focused, nullptr);
    QMetaObject::invokeMethod(focused, "forceActiveFocus");
    // The focus outline eases in, the segment marker slides to its place; no blinking cursor.
    ASSERT_TRUE(test::waitUntil([&] { return focused->property("focusAmount").toReal() == 1; }));
    QQuickItem* input = focused->findChild<QQuickItem*>(QStringLiteral("input"));
    ASSERT_NE(input, nullptr);
    input->setProperty("cursorVisible", false);
    QQuickItem* marker = scene.find<QQuickItem>(QStringLiteral("marker"));
    QQuickItem* daily = scene.find<QQuickItem>(QStringLiteral("segment1"));
    ASSERT_NE(marker, nullptr);
    ASSERT_NE(daily, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return marker->x() == daily->x() + 3; }, 3000))
        << marker->x() << " " << daily->x();

    const QString name = GetParam() == Scheme::Dark ? QStringLiteral("controls-gallery-dark")
                                                    : QStringLiteral("controls-gallery-light");
    const QImage picture = scene.writePng(name + QStringLiteral(".png"));
    EXPECT_TRUE(test::matchesGolden(picture, name));

    // A full-width button spans its container.
    QQuickItem* fullWidth = scene.find<QQuickItem>(QStringLiteral("fullWidth"));
    ASSERT_NE(fullWidth, nullptr);
    EXPECT_EQ(fullWidth->width(), 380);
    qml::ThemeForeign::setInstance(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Schemes, ControlsGalleryTest,
                         ::testing::Values(Scheme::Light, Scheme::Dark), [](const auto& info) {
                             return info.param == Scheme::Dark ? std::string("Dark")
                                                               : std::string("Light");
                         });

} // namespace
} // namespace ixo

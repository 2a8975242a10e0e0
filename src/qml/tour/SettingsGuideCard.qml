import QtQuick
import Ixo

// The settings guide's card, 296 x 136, always dark: what to change in the settings beside it,
// said as the application (let me hear you), or the thank-you once the grant came through.
// `guide` holds every text and state; nothing here decides anything.
Item {
    id: root

    required property SettingsGuideModel guide

    width: 296
    height: 136

    Rectangle {
        anchors.fill: parent
        radius: 24
        color: Qt.rgba(0, 0, 0, 0.94)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.12)
    }

    Row {
        id: asking
        objectName: "asking"
        x: 18
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width - 36
        spacing: 14
        opacity: root.guide.done ? 0 : 1
        visible: opacity > 0
        Behavior on opacity {
            enabled: root.guide.animating
            NumberAnimation { duration: 250 }
        }

        IxoMark {
            id: badge
            objectName: "mark"
            anchors.verticalCenter: parent.verticalCenter
            size: 50
        }

        Column {
            width: asking.width - badge.width - asking.spacing
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            Text {
                objectName: "title"
                width: parent.width
                text: root.guide.titleMarkup
                textFormat: Text.StyledText
                wrapMode: Text.WordWrap
                font: Theme.serif(20)
                color: "white"
            }
            Text {
                objectName: "detail"
                width: parent.width
                text: root.guide.detail
                wrapMode: Text.WordWrap
                font: Theme.sans(12)
                lineHeightMode: Text.FixedHeight
                lineHeight: 16
                color: Qt.rgba(1, 1, 1, 0.6)
            }
            Item {
                width: 1
                height: 3
                visible: root.guide.demoShown
            }
            DemoSwitch {
                objectName: "demoSwitch"
                visible: root.guide.demoShown
                on: root.guide.demoOn
                green: root.guide.green
                animated: root.guide.animating
            }
        }
    }

    Column {
        id: thanking
        objectName: "thanking"
        anchors.centerIn: parent
        spacing: 6
        opacity: root.guide.done ? 1 : 0
        visible: opacity > 0
        scale: root.guide.done ? 1 : 0.6
        Behavior on opacity {
            enabled: root.guide.animating
            NumberAnimation { duration: 350; easing.type: Easing.OutCubic }
        }
        Behavior on scale {
            enabled: root.guide.animating
            NumberAnimation { duration: 350; easing.type: Easing.OutBack; easing.overshoot: 1.2 }
        }

        // The filled check mark: a green disc with the mark in black.
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 32
            height: 32
            radius: 16
            color: root.guide.green
            Symbol {
                anchors.centerIn: parent
                name: "checkmark"
                pointSize: 15
                color: "black"
            }
        }
        Text {
            objectName: "thanks"
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.guide.thanksMarkup
            textFormat: Text.StyledText
            font: Theme.serif(22)
            color: "white"
        }
    }
}

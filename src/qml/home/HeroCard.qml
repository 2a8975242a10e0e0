import QtQuick
import Ixo

// The green card that says how to start a conversation, with a way to talk and one to teach
// a workflow.
Rectangle {
    id: root

    // Styled text: the trigger's label, ", then " and "just say it." in italics.
    property string headline
    signal talk()
    signal teach()

    width: parent ? parent.width : implicitWidth
    implicitHeight: column.implicitHeight + 60
    height: implicitHeight
    radius: 16
    color: Theme.forest

    Column {
        id: column
        x: 30
        y: 30
        width: parent.width - 60
        spacing: 12

        Text {
            objectName: "eyebrow"
            text: "Work at the speed of thought".toUpperCase()
            font: Looks.tracked(11.5, Font.DemiBold, 1)
            color: Qt.rgba(Theme.onForest.r, Theme.onForest.g, Theme.onForest.b, 0.68)
        }
        Text {
            objectName: "headline"
            width: parent.width
            text: root.headline
            textFormat: Text.StyledText
            font: Theme.serif(31)
            color: Theme.onForest
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "body"
            width: parent.width
            text: "Ixo opens apps, clicks and types for you while you talk. Try \u201cFind last "
                  + "week's receipts and put them in a folder.\u201d"
            font: Theme.sans(14.5)
            color: Qt.rgba(Theme.onForest.r, Theme.onForest.g, Theme.onForest.b, 0.82)
            wrapMode: Text.Wrap
            lineHeight: 1.14
        }
        Row {
            topPadding: 8
            spacing: 10
            FlowButton {
                objectName: "talkButton"
                kind: "upgrade"
                icon: "waveform"
                text: "Talk to Ixo"
                onClicked: root.talk()
            }
            FlowButton {
                objectName: "teachButton"
                kind: "onForest"
                text: "Teach a workflow"
                onClicked: root.teach()
            }
        }
    }
}

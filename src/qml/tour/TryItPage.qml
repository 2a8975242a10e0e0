import QtQuick
import Ixo

// The practice requests: each with its check, struck through once done; under them what the
// user said and the way to skip.
TalkPage {
    id: page

    Item {
        width: page.width
        height: 16
    }
    Column {
        width: page.width
        spacing: 10

        Repeater {
            model: page.panel.errands
            Row {
                required property var modelData
                spacing: 11
                Check {
                    anchors.verticalCenter: parent.verticalCenter
                    panel: page.panel
                    done: modelData.done
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: modelData.phrase
                    textFormat: Text.PlainText
                    color: page.panel.white(modelData.done ? 0.40 : 0.92)
                    font: page.panel.sans(14.5, Font.Medium)
                    Rectangle {
                        visible: modelData.done
                        width: parent.width
                        height: 1
                        y: parent.height / 2
                        color: page.panel.white(0.30)
                    }
                }
            }
        }
        Item {
            width: page.width
            height: 22

            Row {
                y: 4
                height: 18
                spacing: 12
                visible: page.panel.heardText.length > 0
                width: Math.min(implicitWidth, skip.visible ? skip.x - 12 : page.width)
                clip: true
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "waveform"
                    color: heard.color
                    pointSize: 12.5
                }
                Text {
                    id: heard
                    objectName: "ixo.tour.heard"
                    anchors.verticalCenter: parent.verticalCenter
                    text: page.panel.heardText
                    textFormat: Text.PlainText
                    maximumLineCount: 1
                    color: Qt.rgba(page.panel.you.r, page.panel.you.g, page.panel.you.b, 0.9)
                    font: page.panel.sans(12.5, Font.Medium)
                }
            }
            QuietLink {
                id: skip
                objectName: "ixo.tour.skipErrands"
                y: 4
                anchors.right: parent.right
                visible: page.panel.errandSkipTitle.length > 0
                panel: page.panel
                title: page.panel.errandSkipTitle
                onClicked: page.panel.skipTutorial()
            }
        }
    }
}

import QtQuick
import Ixo

// The last page: the wake phrase's switch on a card, and "Start using Ixo", which Return
// presses too.
TalkPage {
    id: page

    // The island gives its panel the keyboard while this page shows.
    focus: true
    Component.onCompleted: forceActiveFocus()
    Keys.onReturnPressed: page.panel.finish()
    Keys.onEnterPressed: page.panel.finish()

    Item {
        width: page.width
        height: 16
    }
    Column {
        width: page.width
        spacing: 16

        Rectangle {
            width: page.width
            height: 54
            radius: 14
            color: page.panel.white(0.06)

            Column {
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    text: page.panel.wakeTitle
                    color: page.panel.white(0.92)
                    font: page.panel.sans(13.5, Font.Medium)
                }
                Text {
                    text: page.panel.wakeSubtitle
                    color: page.panel.white(0.50)
                    font: page.panel.sans(12)
                }
            }
            TourSwitch {
                objectName: "ixo.tour.wakeWord"
                x: parent.width - width - 14
                anchors.verticalCenter: parent.verticalCenter
                panel: page.panel
                checked: page.panel.wakeWord
                Accessible.name: page.panel.wakeTitle
                onToggled: page.panel.wakeWord = !page.panel.wakeWord
            }
        }
        CreamButton {
            objectName: "ixo.tour.start"
            panel: page.panel
            title: page.panel.startTitle
            onClicked: page.panel.finish()
        }
    }
}

import QtQuick
import Ixo

// The double tap: two key caps that light as the user taps, and the way out of the tutorial,
// which keeps its place (unseen) after the double tap so nothing moves.
TalkPage {
    id: page

    Item {
        width: page.width
        height: 16
    }
    Item {
        width: page.width
        height: 62

        Row {
            anchors.bottom: parent.bottom
            spacing: 10
            NotchKeycap {
                objectName: "ixo.tour.firstKey"
                anchors.bottom: parent.bottom
                panel: page.panel
                lit: page.panel.firstKeyLit
            }
            NotchKeycap {
                objectName: "ixo.tour.secondKey"
                anchors.bottom: parent.bottom
                panel: page.panel
                lit: page.panel.secondKeyLit
            }
        }
        QuietLink {
            objectName: "ixo.tour.skipTutorial"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 4
            panel: page.panel
            title: page.panel.skipTutorialTitle
            opacity: page.panel.skipTutorialOpacity
            enabled: opacity > 0
            onClicked: page.panel.skipTutorial()
        }
    }
}

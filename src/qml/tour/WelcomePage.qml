import QtQuick
import Ixo

// The first page: who I am, "Let's go" and "Not now".
TalkPage {
    id: page

    Row {
        topPadding: 18
        spacing: 18
        CreamButton {
            objectName: "ixo.tour.go"
            anchors.verticalCenter: parent.verticalCenter
            panel: page.panel
            title: page.panel.goTitle
            onClicked: page.panel.advance()
        }
        QuietLink {
            objectName: "ixo.tour.notNow"
            anchors.verticalCenter: parent.verticalCenter
            panel: page.panel
            title: page.panel.notNowTitle
            onClicked: page.panel.pause()
        }
    }
}

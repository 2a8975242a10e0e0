import QtQuick
import Ixo

// The first page: who I am, "Let's go" and "Not now". Return goes, as the main button does.
TalkPage {
    id: page

    // The island gives its panel the keyboard while this page shows.
    focus: true
    Component.onCompleted: forceActiveFocus()
    Keys.onReturnPressed: page.panel.advance()
    Keys.onEnterPressed: page.panel.advance()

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

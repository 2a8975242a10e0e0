import QtQuick
import Ixo

// A grant's page (microphone, accessibility, screen): the button that asks for it, then the
// wait while the settings are open (or for what the user does by hand where there are none),
// the done mark once it came, or the pill before the restart. "Not now" goes with the button and
// with the wait.
TalkPage {
    id: page

    // The island gives its panel the keyboard while this page shows: Return presses the main
    // button, as a window's default button, and Tab reaches every button.
    focus: true
    Component.onCompleted: forceActiveFocus()
    Keys.onReturnPressed: page.pressMain()
    Keys.onEnterPressed: page.pressMain()

    function pressMain() {
        if (page.panel.grantControls === "ask") page.panel.allow()
    }

    Item {
        width: page.width
        height: 18
    }
    Row {
        spacing: 18
        height: 42

        WaitingPill {
            objectName: "ixo.tour.restarting"
            visible: page.panel.grantControls === "restarting"
            anchors.verticalCenter: parent.verticalCenter
            panel: page.panel
            text: page.panel.restartingText
        }
        DoneMark {
            objectName: "ixo.tour.doneMark"
            visible: page.panel.grantControls === "done"
            anchors.verticalCenter: parent.verticalCenter
            panel: page.panel
        }
        WaitingPill {
            objectName: "ixo.tour.waiting"
            visible: page.panel.grantControls === "waiting"
            anchors.verticalCenter: parent.verticalCenter
            panel: page.panel
            text: page.panel.waitingText
        }
        QuietLink {
            objectName: "ixo.tour.openAgain"
            visible: page.panel.grantControls === "waiting" && page.panel.openAgainTitle !== ""
            anchors.verticalCenter: parent.verticalCenter
            panel: page.panel
            title: page.panel.openAgainTitle
            onClicked: page.panel.allow()
        }
        CreamButton {
            objectName: "ixo.tour.allow"
            visible: page.panel.grantControls === "ask"
            anchors.verticalCenter: parent.verticalCenter
            panel: page.panel
            title: page.panel.grantButton
            onClicked: page.panel.allow()
        }
        QuietLink {
            objectName: "ixo.tour.notNow"
            visible: page.panel.grantNotNow
            anchors.verticalCenter: parent.verticalCenter
            panel: page.panel
            title: page.panel.notNowTitle
            onClicked: page.panel.pause()
        }
    }
    // Once a press on the buttons did not count, and why. A screen reader reads it as it reads
    // the detail.
    Text {
        objectName: "ixo.tour.refusal"
        width: page.width
        visible: text.length > 0
        topPadding: 12
        text: page.panel.grantRefusal
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: page.panel.white(0.56)
        font: page.panel.sans(13)
    }
}

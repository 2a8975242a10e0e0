import QtQuick
import QtQuick.Controls
import Ixo

// The question before the memory is erased, open while `wanted`: its title and message, a
// cancel and the one destructive "Erase memory". Closing it in any way reports dismissed().
Dialog {
    id: confirm

    property bool wanted: false
    property string message
    signal erase()
    signal dismissed()

    objectName: "eraseDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 380
    modal: true
    padding: 24
    topPadding: 14

    function follow() {
        if (wanted && !visible) open()
        else if (!wanted && visible) close()
    }
    onWantedChanged: follow()
    Component.onCompleted: follow()
    onClosed: dismissed()

    background: Rectangle {
        radius: 14
        color: Theme.panel
        border.color: Theme.panelBorder
        border.width: 1
    }
    header: Text {
        topPadding: 24
        leftPadding: 24
        rightPadding: 24
        text: confirm.title
        font: Theme.sans(15, Font.DemiBold)
        color: Theme.ink
        wrapMode: Text.Wrap
    }
    contentItem: Text {
        objectName: "eraseMessage"
        text: confirm.message
        font: Theme.sans(13)
        color: Theme.secondaryText
        wrapMode: Text.Wrap
    }
    footer: Item {
        implicitHeight: buttons.implicitHeight + 24
        Row {
            id: buttons
            anchors.right: parent.right
            anchors.rightMargin: 24
            spacing: 10
            FlowButton {
                objectName: "cancelErase"
                kind: "secondary"
                compact: true
                text: "Cancel"
                onClicked: confirm.close()
            }
            FlowButton {
                objectName: "confirmErase"
                kind: "destructive"
                compact: true
                text: "Erase memory"
                onClicked: confirm.erase()
            }
        }
    }
}

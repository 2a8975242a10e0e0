import QtQuick
import Ixo

// A capsule button of the island's rows: its label in the rows' type on `fill`, shrinking a
// little on a spring while pressed.
Item {
    id: button

    required property IslandViewModel model
    property string text
    property color fill
    signal clicked()

    implicitWidth: label.implicitWidth + 2 * model.pillStyle.horizontalPadding
    implicitHeight: label.implicitHeight + 2 * model.pillStyle.verticalPadding
    scale: press.value
    // A button to screen readers and other assistive tools, found and pressed by its label. A
    // press from them is judged as a click is, where the answer must be the user's own.
    Accessible.role: Accessible.Button
    Accessible.name: button.text
    Accessible.onPressAction: button.clicked()

    PressSpring {
        id: press
        pressed: area.pressed
        pressedScale: button.model.pillStyle.pressedScale
        response: button.model.pillStyle.pressResponse
        damping: button.model.pillStyle.pressDamping
    }

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: button.fill
    }

    Text {
        id: label
        anchors.centerIn: parent
        text: button.text
        color: button.model.looks.buttonText
        font.family: button.model.looks.fontFamily
        font.pixelSize: button.model.pillStyle.fontSize
        font.weight: button.model.pillStyle.fontWeight
    }

    MouseArea {
        id: area
        anchors.fill: parent
        onClicked: button.clicked()
    }
}

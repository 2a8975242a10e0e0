import QtQuick
import QtQuick.Controls
import Ixo

// The red dot that pulses while a workflow is being taught; the model runs its pulse and its
// coming and going. Its glow spills over its 7 points.
Item {
    id: dot

    required property IslandViewModel model

    width: model.recordingDotSize
    height: width
    opacity: model.recordingDotOpacity
    scale: model.recordingDotScale

    RecordingDotPicture {
        x: -dot.model.recordingGlowMargin
        y: x
        width: dot.width + 2 * dot.model.recordingGlowMargin
        height: width
    }

    MouseArea {
        id: hover
        anchors.fill: parent
        hoverEnabled: true
        // The ears take no clicks; the dot only tells what it is.
        acceptedButtons: Qt.NoButton
    }
    ToolTip.visible: hover.containsMouse
    ToolTip.text: dot.model.recordingTip
}

import QtQuick
import Ixo

// A row of segments, one per option, with a marker that slides to the selected one. A click
// reports chosen(value); a caller that binds `selection` writes it there. `options` are
// ChoiceOptions or plain objects {value, title}.
Rectangle {
    id: root

    property var options: []
    property var selection
    signal chosen(var value)

    readonly property int selectedIndex: {
        for (let i = 0; i < options.length; ++i)
            if (Looks.sameValue(Looks.optionValue(options, i), selection)) return i
        return -1
    }

    // Counts the segments made, so the marker finds its segment once it exists.
    property int segmentsMade: 0

    function choose(index) {
        const value = Looks.optionValue(options, index)
        chosen(value)
        if (!Looks.sameValue(selection, value)) selection = value
    }

    implicitWidth: segments.implicitWidth + 6
    implicitHeight: segments.implicitHeight + 6
    radius: 11
    color: Theme.buttonFill

    // The selection marker, behind the selected segment.
    Rectangle {
        x: marker.x; y: marker.y + 1; width: marker.width; height: marker.height
        radius: 8
        color: Qt.rgba(0, 0, 0, 0.08)
        visible: marker.visible
    }
    Rectangle {
        id: marker
        objectName: "marker"
        readonly property Item target: root.segmentsMade > root.selectedIndex && root.selectedIndex >= 0
                                       ? repeater.itemAt(root.selectedIndex) : null
        visible: target !== null
        x: target ? segments.x + target.x : 3
        y: 3
        width: target ? target.width : 0
        height: 28
        radius: 8
        color: Theme.field
        Behavior on x { NumberAnimation { duration: 300; easing.type: Easing.OutCubic } }
        Behavior on width { NumberAnimation { duration: 300; easing.type: Easing.OutCubic } }
    }

    Row {
        id: segments
        x: 3; y: 3
        spacing: 2
        Repeater {
            id: repeater
            model: root.options.length
            onItemAdded: root.segmentsMade++
            onItemRemoved: root.segmentsMade--
            delegate: Item {
                id: segment
                required property int index
                readonly property bool selected: index === root.selectedIndex
                objectName: "segment" + index
                width: label.implicitWidth + 26
                height: 28
                Accessible.role: Accessible.RadioButton
                Accessible.name: label.text
                Accessible.checked: selected
                Accessible.onPressAction: root.choose(index)
                Text {
                    id: label
                    anchors.centerIn: parent
                    text: Looks.optionTitle(root.options, segment.index)
                    font: Theme.sans(12.5, segment.selected ? Font.DemiBold : Font.Medium)
                    color: segment.selected ? Theme.ink : Theme.secondaryText
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: root.choose(segment.index)
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Shapes
import Ixo

// The small spinning indicator of work under way: three quarters of a ring, turning.
Shape {
    id: root

    property color color: Theme.secondaryText

    implicitWidth: 14
    implicitHeight: 14
    ShapePath {
        strokeColor: root.color
        strokeWidth: 1.75
        fillColor: "transparent"
        capStyle: ShapePath.RoundCap
        startX: 7; startY: 1
        PathArc { x: 1; y: 7; radiusX: 6; radiusY: 6; useLargeArc: true }
    }
    RotationAnimation on rotation {
        running: root.visible
        from: 0; to: 360; duration: 900
        loops: Animation.Infinite
    }
}

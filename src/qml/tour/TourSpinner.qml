import QtQuick
import QtQuick.Shapes

// The tour's small spinner: three quarters of a ring, turning, in `color`.
Shape {
    id: root

    required property color color

    implicitWidth: 16
    implicitHeight: 16
    ShapePath {
        strokeColor: root.color
        strokeWidth: 2
        fillColor: "transparent"
        capStyle: ShapePath.RoundCap
        startX: 8; startY: 1
        PathArc { x: 1; y: 8; radiusX: 7; radiusY: 7; useLargeArc: true }
    }
    RotationAnimation on rotation {
        running: root.visible
        from: 0; to: 360; duration: 900
        loops: Animation.Infinite
    }
}

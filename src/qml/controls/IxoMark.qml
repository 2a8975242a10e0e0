import QtQuick
import Ixo

// The logo on its rounded square, `size` across.
Item {
    id: root

    property real size: 40
    readonly property real radius: 0.27 * size

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size

    LogoImage {
        anchors.fill: parent
        radius: root.radius
    }
}

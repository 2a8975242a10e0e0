import QtQuick
import Ixo

// The green ring around our row in the settings list, glowing brighter and dimmer while the
// guide is on screen. It fills its window, which the guide sizes to the row grown by 6 left
// and right and 5 above and below; the band sits 3 inside the window.
Item {
    id: root

    required property SettingsGuideModel guide

    RowRingBand {
        id: band
        objectName: "band"
        anchors.fill: parent
        color: root.guide.green
        glow: 0

        SequentialAnimation on glow {
            running: root.guide.animating
            loops: Animation.Infinite
            NumberAnimation { from: 0; to: 1; duration: 800; easing.type: Easing.InOutQuad }
            NumberAnimation { from: 1; to: 0; duration: 800; easing.type: Easing.InOutQuad }
        }
    }
}

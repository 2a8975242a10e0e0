import QtQuick
import Ixo

// The frame of every tour page: the typed line, the detail under it when there is one, then
// the page's own controls (the children).
Column {
    id: root

    required property TourPanelModel panel
    default property alias extra: controls.data

    spacing: 0

    IxoLine {
        panel: root.panel
        width: root.width - 30
    }
    Item {
        width: 1
        height: 5
        visible: detail.visible
    }
    Text {
        id: detail
        objectName: "ixo.tour.detail"
        width: root.width
        visible: text.length > 0
        text: root.panel.detail
        // What the user can do next is often only here ("Plug one in…"): a screen reader reads
        // it after the line.
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: root.panel.white(0.56)
        font: root.panel.sans(13.5)
        lineHeightMode: Text.FixedHeight
        lineHeight: metrics.lineSpacing + 2
        FontMetrics {
            id: metrics
            font: detail.font
        }
    }
    Column {
        id: controls
        width: root.width
    }
}

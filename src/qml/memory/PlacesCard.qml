import QtQuick
import Ixo

// The sites Ixo has worked on, busiest first, each with its delete button; the empty text while
// there are none.
SettingsCard {
    id: root

    required property MemoryPageModel page

    objectName: "placesCard"
    title: page.placesTitle

    Text {
        objectName: "noPlaces"
        visible: root.page.places.length === 0
        width: parent.width
        topPadding: 18
        bottomPadding: 18
        text: root.page.noPlaces
        font: Theme.sans(14)
        color: Theme.secondaryText
        wrapMode: Text.Wrap
        lineHeight: 1.1
    }
    Repeater {
        model: root.page.places
        delegate: Column {
            required property var modelData
            required property int index
            objectName: "place:" + modelData.host
            width: parent ? parent.width : 0
            RowDivider { visible: index > 0 }
            PlaceRow {
                site: parent.modelData
                onDeleteRequested: root.page.forgetSite(parent.modelData.host)
            }
        }
    }
}

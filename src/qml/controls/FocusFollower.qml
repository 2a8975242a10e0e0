import QtQuick

// Scrolls `flickable` so that the control with the keyboard's focus inside it shows whole: Tab
// onto a control below the fold brings it into view, as a click could not have reached it
// otherwise.
Item {
    id: follower
    required property Flickable flickable
    // Room kept between the control and the edge it is scrolled to.
    property real margin: 16

    readonly property Item focused: Window.activeFocusItem
    onFocusedChanged: reveal(focused)

    function reveal(item) {
        if (!item || !flickable) return
        let up = item.parent
        while (up && up !== flickable.contentItem) up = up.parent
        if (!up) return
        const top = item.mapToItem(flickable.contentItem, 0, 0).y
        const bottom = top + item.height
        const highest = Math.max(0, flickable.contentHeight - flickable.height)
        if (top - margin < flickable.contentY)
            flickable.contentY = Math.max(0, top - margin)
        else if (bottom + margin > flickable.contentY + flickable.height)
            flickable.contentY = Math.min(highest, bottom + margin - flickable.height)
    }
}

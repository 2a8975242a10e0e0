import QtQuick
import QtQuick.Controls.Basic
import Ixo

// A field-like button showing the current choice; a click opens a menu of the options (under
// their section headers, subtitles shown, the selected one checked) and the extra commands,
// 5 below the control and at least as wide. Choosing an option reports chosen(value); a
// caller that binds `selection` writes it there. `options` are ChoiceOptions or plain objects
// {value, title, subtitle, section, enabled}; `extraItems` are titles, reported by index.
Item {
    id: root

    property var options: []
    property var selection
    property string placeholder
    property var extraItems: []
    // What it chooses, read out before the choice: the title of the settings row it sits in.
    readonly property string rowTitle: {
        for (let up = root.parent; up; up = up.parent)
            if (up.accessoryName !== undefined) return up.accessoryName
        return ""
    }
    signal chosen(var value)
    signal extraChosen(int index)

    readonly property string title: Looks.dropdownTitle(options, selection, placeholder)
    readonly property bool hovering: area.containsMouse
    readonly property bool menuOpen: menu.opened
    property real hoverAmount: hovering ? 1 : 0
    Behavior on hoverAmount { NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }
    readonly property var restLook: Looks.field(false, false, Theme.dark)
    readonly property var hoverLook: Looks.field(false, true, Theme.dark)

    implicitWidth: 220
    implicitHeight: 36
    height: 36
    activeFocusOnTab: true
    Accessible.role: Accessible.ComboBox
    Accessible.name: rowTitle !== "" ? rowTitle : title
    Accessible.description: rowTitle !== "" ? title : ""
    Accessible.onPressAction: root.openMenu()
    Keys.onSpacePressed: openMenu()

    function mix(a, b, t) {
        return Qt.rgba(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
                       a.a + (b.a - a.a) * t)
    }

    function choose(index) {
        const value = Looks.optionValue(options, index)
        chosen(value)
        // Nobody wrote the choice back (no binding, or one that ignores it): keep it here.
        if (!Looks.sameValue(selection, value)) selection = value
    }

    // Builds the menu afresh from the options and the selection, and pops it up.
    function openMenu() {
        // The lines belong to the menu (made with it as parent): lines owned by JavaScript alone
        // were collected while the menu still listed them, which left null entries behind.
        for (let i = menu.count - 1; i >= 0; --i) {
            const old = menu.takeItem(i)
            if (old) old.destroy()
        }
        const entries = Looks.dropdownMenu(options, selection, extraItems)
        let widest = 0
        for (const entry of entries) {
            let made
            if (entry.kind === "separator")
                made = separatorItem.createObject(menu)
            else if (entry.kind === "header")
                made = headerItem.createObject(menu, {text: entry.title})
            else
                made = choiceItem.createObject(menu, {
                    text: entry.title, subtitle: entry.subtitle, marked: entry.checked,
                    enabled: entry.enabled, extra: entry.kind === "extra", index: entry.index})
            widest = Math.max(widest, made.implicitWidth)
            menu.addItem(made)
        }
        menu.width = Math.max(root.width, widest + menu.leftPadding + menu.rightPadding)
        menu.popup(root, 0, root.height + 5)
    }

    Rectangle {
        x: 0; y: 1; width: parent.width; height: parent.height
        radius: 10
        color: Qt.rgba(0, 0, 0, 0.04)
    }
    Rectangle {
        objectName: "frame"
        anchors.fill: parent
        radius: 10
        color: root.restLook.fill
        border.width: 1
        border.color: root.mix(root.restLook.stroke, root.hoverLook.stroke, root.hoverAmount)
    }
    Text {
        objectName: "title"
        anchors.left: parent.left
        anchors.leftMargin: 13
        anchors.right: chevron.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: root.title
        font: Theme.sans(13.5)
        color: Theme.ink
        elide: Text.ElideRight
        maximumLineCount: 1
    }
    Symbol {
        id: chevron
        anchors.right: parent.right
        anchors.rightMargin: 13
        anchors.verticalCenter: parent.verticalCenter
        name: "chevron.up.chevron.down"
        pointSize: 10
        weight: Font.DemiBold
        color: Theme.secondaryText
    }
    FocusRing {
        controlRadius: 10
        visible: root.activeFocus
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.openMenu()
    }

    Menu {
        id: menu
        objectName: "menu"
        topPadding: 5
        bottomPadding: 5
        background: Rectangle {
            implicitWidth: 160
            radius: 8
            color: Theme.panel
            border.color: Theme.panelBorder
            border.width: 1
        }
    }

    Component {
        id: choiceItem
        MenuItem {
            id: item
            property string subtitle
            property bool marked
            property bool extra
            property int index: -1
            implicitWidth: 12 + 18 + itemText.implicitWidth + 16
            implicitHeight: itemText.implicitHeight + 10
            onTriggered: extra ? root.extraChosen(index) : root.choose(index)
            background: Rectangle {
                anchors.fill: parent
                anchors.leftMargin: 4
                anchors.rightMargin: 4
                radius: 5
                color: item.highlighted && item.enabled ? Theme.hover : "transparent"
            }
            indicator: Symbol {
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                visible: item.marked
                name: "checkmark"
                pointSize: 11
                color: item.enabled ? Theme.ink : Theme.tertiaryText
            }
            contentItem: Column {
                id: itemText
                leftPadding: 30
                spacing: 1
                Text {
                    text: item.text
                    font: Theme.sans(13.5)
                    color: item.enabled ? Theme.ink : Theme.tertiaryText
                }
                Text {
                    visible: item.subtitle !== ""
                    text: item.subtitle
                    font: Theme.sans(12)
                    color: item.enabled ? Theme.secondaryText : Theme.tertiaryText
                }
            }
        }
    }
    Component {
        id: headerItem
        MenuItem {
            enabled: false
            implicitWidth: 30 + headerText.implicitWidth + 16
            implicitHeight: headerText.implicitHeight + 8
            background: Item {}
            contentItem: Text {
                id: headerText
                leftPadding: 12
                text: parent ? parent.text : ""
                font: Theme.sans(12, Font.DemiBold)
                color: Theme.tertiaryText
                verticalAlignment: Text.AlignVCenter
            }
        }
    }
    Component {
        id: separatorItem
        MenuSeparator {
            topPadding: 4
            bottomPadding: 4
            contentItem: Rectangle {
                implicitHeight: 1
                color: Theme.divider
            }
        }
    }
}

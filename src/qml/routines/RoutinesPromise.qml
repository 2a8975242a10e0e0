import QtQuick
import QtQuick.Layouts
import Ixo

// The four points that explain routine noticing before the user turns it on: what is noted,
// what never is, where it is kept, and what leaves the computer.
Column {
    id: root

    width: parent ? parent.width : implicitWidth
    spacing: 14

    readonly property var points: [
        {
            icon: "eye",
            title: "What Ixo notes",
            text: "The apps and windows you use, the web pages you visit (without anything after "
                  + "\u201c?\u201d), what you click (a button's, link's, menu's or row's label), "
                  + "the shortcuts you press, and which fields you type in."
        },
        {
            icon: "eye.slash",
            title: "What it never records",
            text: "What you type, passwords, screenshots or sound. Nothing at all from password "
                  + "managers, messaging apps, or private windows in Firefox, Chrome, Chromium, "
                  + "Edge, Brave and GNOME Web."
        },
        {
            icon: "internaldrive",
            title: "Where it's kept",
            text: "Only on this computer, and deleted after 7 days. Pause it, review it or delete "
                  + "it any time."
        },
        {
            icon: "arrow.up.right.circle",
            title: "What leaves your computer",
            text: "When Ixo spots a task you've done at least 3 times, the steps that repeated "
                  + "(app, page and button names) go through Ixo's server to OpenAI to describe "
                  + "it, and to set it up if you ask. One-off details, like a file's or a "
                  + "person's name, stay on this computer."
        }
    ]

    Repeater {
        model: root.points
        delegate: RowLayout {
            required property var modelData
            objectName: "promisePoint"
            width: root.width
            spacing: 12

            Rectangle {
                Layout.alignment: Qt.AlignTop
                Layout.preferredWidth: 28
                Layout.preferredHeight: 28
                radius: 8
                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.1)
                Symbol {
                    anchors.centerIn: parent
                    name: modelData.icon
                    pointSize: 12.5
                    weight: Font.Medium
                    color: Theme.accent
                }
            }
            Column {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    width: parent.width
                    text: modelData.title
                    font: Theme.sans(13.5, Font.DemiBold)
                    color: Theme.ink
                }
                Text {
                    width: parent.width
                    text: modelData.text
                    font: Theme.sans(13)
                    color: Theme.secondaryText
                    wrapMode: Text.Wrap
                    lineHeight: 1.12
                }
            }
        }
    }
}

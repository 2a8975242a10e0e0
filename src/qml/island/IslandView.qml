import QtQuick
import Ixo

// The island: a black card hanging from the top centre of its 640 x 440 panel. Closed it is
// the size of the notch (or the pill); open it grows ears (the bird and the voice indicator),
// the ribbon under them while someone speaks, and the mode's content below. Every size,
// colour, text and motion comes from the model; this file lays them out. The island's drawn
// rectangle goes back to the model as drawnFrame.
Item {
    id: root

    required property IslandViewModel model

    width: model.panelSize.width
    height: model.panelSize.height

    readonly property real ribbonBlock: model.ribbonShown
        ? model.ribbonHeight + model.ribbonBottomPadding : 0

    Binding {
        target: root.model
        property: "drawnFrame"
        value: Qt.rect(island.x, island.y, island.width, island.height)
    }
    Binding {
        target: root.model
        property: "contentHeight"
        value: content.implicitHeight
    }

    Item {
        id: island
        objectName: "ixo.island"
        x: (root.width - width) / 2
        y: 0
        width: root.model.shownWidth
        height: root.model.shownHeight
        opacity: root.model.islandOpacity

        // The card and its shadow reach past the island by the shadow's spread.
        IslandShapeItem {
            id: shape
            objectName: "ixo.island.shape"
            readonly property real reach: 3 * root.model.shadowRadius / 2 + root.model.shadowOffsetY
            x: -reach
            y: 0
            width: island.width + 2 * reach
            height: island.height + reach
            shapeWidth: island.width
            shapeHeight: island.height
            topRadius: root.model.shownTopRadius
            bottomRadius: root.model.shownBottomRadius
            shadowOpacity: root.model.shadowOpacity
            shadowRadius: root.model.shadowRadius
            shadowOffsetY: root.model.shadowOffsetY
        }

        Item {
            id: inside
            anchors.fill: parent
            clip: true

            // The ears: the bird on the left, the voice indicator on the right, the notch
            // between them; pushed to the island's edges while spread.
            Item {
                id: ears
                objectName: "ixo.island.ears"
                width: root.model.spread ? root.model.width
                                         : root.model.notchWidth + 2 * root.model.earWidth
                height: root.model.notchHeight
                x: (inside.width - width) / 2
                opacity: root.model.earsOpacity

                IxoBird {
                    objectName: "ixo.island.bird"
                    x: root.model.earsPadding
                    width: root.model.earWidth
                    height: parent.height
                    appState: root.model.appState
                    shown: root.model.open
                    mood: root.model.mood
                    phase: root.model.appState.phase
                    muted: root.model.appState.muted
                }
                IxoVoice {
                    id: voice
                    objectName: "ixo.island.voice"
                    x: parent.width - width - root.model.earsPadding
                    width: root.model.earWidth
                    height: parent.height
                    appState: root.model.appState
                    shown: root.model.open
                    mode: root.model.voice
                }
                RecordingDot {
                    objectName: "ixo.island.recording"
                    model: root.model
                    visible: root.model.recordingDotOpacity > 0
                    x: voice.x + voice.width - root.model.recordingDotInset - width
                    y: (parent.height - height) / 2
                }
            }

            IxoRibbon {
                objectName: "ixo.island.ribbon"
                x: (inside.width - width) / 2
                y: root.model.notchHeight
                width: root.model.width
                height: root.model.ribbonHeight
                appState: root.model.appState
                voice: root.model.ribbonVoice
                visible: root.model.ribbonOpacity > 0
                opacity: root.model.ribbonOpacity
            }

            // The mode's content, laid out at the island's final width and revealed as the
            // island grows.
            Item {
                id: content
                objectName: "ixo.island.content"
                x: (inside.width - width) / 2
                y: root.model.notchHeight + root.ribbonBlock
                width: root.model.width
                implicitHeight: loader.item
                    ? loader.item.implicitHeight + root.model.contentTop + root.model.contentBottom
                    : 0
                height: implicitHeight
                opacity: root.model.contentOpacity
                visible: root.model.expanded || root.model.contentOpacity > 0

                Loader {
                    id: loader
                    x: root.model.contentLeft
                    y: root.model.contentTop
                    width: content.width - root.model.contentLeft - root.model.contentRight
                    sourceComponent: {
                        switch (root.model.mode) {
                        case IslandViewModel.Message: return messageRow
                        case IslandViewModel.Automation: return automationRow
                        case IslandViewModel.Confirm: return confirmRow
                        case IslandViewModel.Typing: return typingRow
                        case IslandViewModel.Paused: return pausedRow
                        case IslandViewModel.Tour: return tourPanel
                        default: return null
                        }
                    }
                }
            }
        }
    }

    Component {
        id: messageRow
        Row {
            spacing: root.model.looks.messageSpacing
            IslandSymbol {
                id: warning
                name: "exclamationmark.triangle.fill"
                color: root.model.looks.warningColor
                width: root.model.looks.warningSize * root.model.looks.symbolScale
                height: width
            }
            Text {
                id: messageText
                objectName: "ixo.island.message"
                width: loader.width - warning.width - parent.spacing
                text: root.model.message
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: root.model.looks.messageLines
                elide: Text.ElideRight
                color: root.model.looks.messageColor
                font.family: root.model.looks.fontFamily
                font.pixelSize: root.model.looks.messageSize
                font.weight: root.model.looks.messageWeight
            }
        }
    }

    Component {
        id: automationRow
        Row {
            spacing: root.model.looks.rowSpacing
            IslandSymbol {
                id: clock
                anchors.verticalCenter: parent.verticalCenter
                name: "clock.arrow.circlepath"
                accent: true
                width: root.model.looks.rowSymbolSize * root.model.looks.symbolScale
                height: width
            }
            Column {
                id: titles
                anchors.verticalCenter: parent.verticalCenter
                width: loader.width - clock.width - parent.spacing
                spacing: root.model.looks.titleSpacing
                Text {
                    objectName: "ixo.island.automation.title"
                    width: parent.width
                    text: root.model.automationTitle
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: root.model.looks.titleColor
                    font.family: root.model.looks.fontFamily
                    font.pixelSize: root.model.looks.titleSize
                    font.weight: root.model.looks.titleWeight
                }
                Text {
                    width: parent.width
                    text: root.model.automationSubtitle
                    elide: Text.ElideRight
                    color: root.model.looks.subtitleColor
                    font.family: root.model.looks.fontFamily
                    font.pixelSize: root.model.looks.subtitleSize
                }
            }
        }
    }

    Component {
        id: confirmRow
        ConfirmRow {
            model: root.model
        }
    }

    Component {
        id: pausedRow
        PausedRow {
            model: root.model
        }
    }

    // The tour's pages, over the panel model the application made; without one the panel
    // stays empty.
    Component {
        id: tourPanel
        Loader {
            // A loader takes its implicit size from the page it loaded.
            sourceComponent: root.model.tourPanel ? tourPages : null
        }
    }
    Component {
        id: tourPages
        TourPanel {
            objectName: "ixo.island.tour"
            panel: root.model.tourPanel
        }
    }

    Component {
        id: typingRow
        Rectangle {
            implicitHeight: root.model.looks.fieldHeight
            radius: height / 2
            color: root.model.looks.fieldFill

            TextInput {
                id: field
                objectName: "ixo.island.field"
                x: root.model.looks.fieldLeading
                width: send.x - x - root.model.looks.fieldSpacing
                anchors.verticalCenter: parent.verticalCenter
                text: root.model.typed
                onTextEdited: root.model.typed = text
                onAccepted: root.model.submit()
                color: root.model.looks.fieldColor
                selectionColor: root.model.greenFill
                clip: true
                font.family: root.model.looks.fontFamily
                font.pixelSize: root.model.looks.fieldSize
                onActiveFocusChanged: root.model.fieldFocused = activeFocus
                Connections {
                    target: root.model
                    function onFieldFocusedChanged() {
                        if (root.model.fieldFocused && !field.activeFocus)
                            field.forceActiveFocus()
                    }
                }
                Component.onCompleted: if (root.model.fieldFocused) field.forceActiveFocus()

                Text {
                    anchors.fill: parent
                    verticalAlignment: Text.AlignVCenter
                    visible: field.text.length === 0
                    text: root.model.fieldPlaceholder
                    color: root.model.looks.placeholderColor
                    elide: Text.ElideRight
                    font: field.font
                }
            }

            IslandSymbol {
                id: send
                objectName: "ixo.island.send"
                x: parent.width - width - root.model.looks.fieldTrailing
                anchors.verticalCenter: parent.verticalCenter
                name: "arrow.up.circle.fill"
                color: root.model.sendColor
                width: root.model.looks.sendSize * root.model.looks.symbolScale
                height: width
                MouseArea {
                    anchors.fill: parent
                    enabled: root.model.sendEnabled
                    onClicked: root.model.submit()
                }
            }
        }
    }
}

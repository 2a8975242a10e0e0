import QtQuick
import Ixo

// The one-point rule between the rows of a card.
//
// Its colour is a hair short of opaque, which looks the same: Qt Quick's software renderer
// counts an opaque node as hiding only the whole pixels inside it, and never draws one again
// for what repaints behind it. A one-point rule at a fractional height hides no whole pixel, so
// a card that repainted behind it (growing, shrinking) drew over the rule, or part of it, until
// the next scroll. A translucent node is drawn again over whatever repaints behind it.
Rectangle {
    width: parent ? parent.width : 0
    implicitHeight: 1
    height: 1
    color: Qt.rgba(Theme.divider.r, Theme.divider.g, Theme.divider.b, 254 / 255)
}

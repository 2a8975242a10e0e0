import QtQuick
import Ixo

// The one-point rule between the rows of a card.
Rectangle {
    width: parent ? parent.width : 0
    implicitHeight: 1
    height: 1
    color: Theme.divider
}

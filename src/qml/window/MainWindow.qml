import QtQuick
import Ixo

// The main window's whole content.
Rectangle {
    id: root
    color: Theme.canvas
}

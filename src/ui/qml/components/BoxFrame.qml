import QtQuick
import QtQuick.Controls

// A rounded box on the page, as the dashboard's status, candidates and recent boxes are drawn.
Pane {
    padding: 14
    background: Rectangle {
        radius: 10
        color: Qt.rgba(palette.windowText.r, palette.windowText.g, palette.windowText.b, 0.05)
        border.color: Qt.rgba(palette.windowText.r, palette.windowText.g, palette.windowText.b, 0.12)
    }
}

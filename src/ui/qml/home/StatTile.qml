import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One statistics tile: its label over its value on a lightly filled rounded rectangle.
Rectangle {
    id: tile
    property string label
    property string value

    radius: 10
    color: Qt.rgba(palette.windowText.r, palette.windowText.g, palette.windowText.b, 0.08)
    implicitHeight: column.implicitHeight + 24
    implicitWidth: 160
    Accessible.role: Accessible.StaticText
    Accessible.name: label + " " + value

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 12
        spacing: 4
        SecondaryLabel {
            objectName: "tileLabel"
            text: tile.label
            font.pixelSize: 13
        }
        Label {
            objectName: "tileValue"
            Layout.fillWidth: true
            text: tile.value
            font.pixelSize: 18
            font.weight: Font.DemiBold
            maximumLineCount: 1
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: Math.round(18 * 0.7)
            elide: Text.ElideRight
        }
    }
}

import QtQuick
import QtQuick.Controls.impl

// One symbol of the guide's own icon set, tinted (monochrome SVG, sharp at any scale).
IconImage {
    property string symbol
    property int size: 16

    source: symbol.length > 0 ? "guide-icon-" + symbol + ".svg" : ""
    sourceSize: Qt.size(size, size)
    width: size
    height: size
    color: palette.windowText
    Accessible.ignored: true
}

import QtQuick
import QtQuick.Controls.impl

// One of our symbols (components/symbols/sym_<name>.svg), drawn in one colour at any scale.
IconImage {
    id: glyph
    property string symbol
    // "orange", "green", "blue", or empty for the text colour.
    property string tone
    property int size: 16

    readonly property var toneColors: ({ "orange": "#e8890c", "green": "#2e9d47", "blue": "#2f7de1" })

    source: symbol.length > 0 ? "sym_" + symbol + ".svg" : ""
    sourceSize: Qt.size(size, size)
    width: size
    height: size
    color: tone.length > 0 ? toneColors[tone] : palette.windowText
    Accessible.ignored: true
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A page's centred placeholder: an icon, a title and a description.
ColumnLayout {
    id: placeholder
    property string symbol
    property string title
    property string description

    spacing: 8
    Accessible.role: Accessible.StaticText
    Accessible.name: title

    SymbolGlyph {
        Layout.alignment: Qt.AlignHCenter
        symbol: placeholder.symbol
        size: 40
        opacity: 0.5
    }
    Label {
        objectName: "placeholderTitle"
        Layout.alignment: Qt.AlignHCenter
        text: placeholder.title
        font.pixelSize: 17
        font.bold: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        Layout.maximumWidth: 420
    }
    SecondaryLabel {
        objectName: "placeholderDescription"
        Layout.alignment: Qt.AlignHCenter
        visible: text.length > 0
        text: placeholder.description
        horizontalAlignment: Text.AlignHCenter
        Layout.maximumWidth: 420
    }
}

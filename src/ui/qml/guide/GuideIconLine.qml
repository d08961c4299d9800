import QtQuick
import QtQuick.Controls

// An icon with a text beside it that wraps in the room left: warnings, status lines, notes.
Item {
    id: root
    property string symbol
    property color tint: colors.text
    property color textColor: colors.text
    property string text
    property string textName
    property string iconName
    property bool bold: false
    property int iconSize: 16
    GuideColors { id: colors; palette: root.palette }

    implicitHeight: Math.max(icon.visible ? icon.height : 0, label.implicitHeight)

    GuideIcon {
        id: icon
        objectName: root.iconName
        visible: root.symbol.length > 0
        y: Math.max(0, (Math.min(label.implicitHeight, label.font.pixelSize > 0 ? label.font.pixelSize * 1.4 : 20) - height) / 2)
        symbol: root.symbol
        size: root.iconSize
        color: root.tint
    }
    Label {
        id: label
        objectName: root.textName
        anchors.left: icon.visible ? icon.right : parent.left
        anchors.leftMargin: icon.visible ? 8 : 0
        anchors.right: parent.right
        text: root.text
        color: root.textColor
        font.bold: root.bold
        wrapMode: Text.Wrap
    }
}

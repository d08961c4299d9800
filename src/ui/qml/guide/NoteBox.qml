import QtQuick
import QtQuick.Controls

// A highlighted note with an icon.
Rectangle {
    id: root
    property string icon
    property color tint: colors.secondary
    property string text
    GuideColors { id: colors; palette: root.palette }

    implicitHeight: line.implicitHeight + 24
    radius: 8
    color: colors.tint(tint, 0.10)
    border.color: colors.tint(tint, 0.25)

    GuideIconLine {
        id: line
        x: 12
        y: 12
        width: parent.width - 24
        symbol: root.icon
        iconSize: 18
        tint: root.tint
        text: root.text
    }
}

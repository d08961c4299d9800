import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A highlighted note with an icon.
Rectangle {
    id: root
    property string icon
    property color tint: colors.secondary
    property string text
    GuideColors { id: colors; palette: root.palette }

    implicitHeight: row.implicitHeight + 24
    radius: 8
    color: colors.tint(tint, 0.10)
    border.color: colors.tint(tint, 0.25)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        spacing: 10
        GuideIcon {
            symbol: root.icon
            size: 18
            color: root.tint
            Layout.alignment: Qt.AlignTop
        }
        Label {
            text: root.text
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
}

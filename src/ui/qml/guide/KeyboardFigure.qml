import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A keyboard sketch with its caption and where the key is.
ColumnLayout {
    id: root
    property string caption
    property string place
    property bool lit
    property Component content
    spacing: 6
    GuideColors { id: colors; palette: root.palette }

    Rectangle {
        implicitHeight: 120
        Layout.fillWidth: true
        radius: 10
        color: colors.tint(palette.window, 0.6)
        border.color: colors.tint(colors.text, 0.12)
        Loader {
            anchors.centerIn: parent
            sourceComponent: root.content
        }
    }
    Label {
        text: root.caption
        font.bold: true
        font.pointSize: Qt.application.font.pointSize * 1.05
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    Label {
        text: root.place
        color: colors.secondary
        font.pointSize: Qt.application.font.pointSize * 0.92
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One group of the settings form: a header over a rounded box of rows.
ColumnLayout {
    id: root
    property string title
    default property alias rows: box.data
    spacing: 6
    GuideColors { id: colors; palette: root.palette }

    Label {
        objectName: "sectionHeader"
        text: root.title
        font.bold: true
        color: colors.secondary
        Accessible.role: Accessible.Heading
        Accessible.name: text
        Layout.leftMargin: 4
    }
    Rectangle {
        implicitHeight: box.implicitHeight + 20
        Layout.fillWidth: true
        radius: 10
        color: colors.dark ? Qt.lighter(palette.window, 1.25) : Qt.darker(palette.window, 1.03)
        border.color: colors.tint(colors.text, 0.1)
        ColumnLayout {
            id: box
            x: 14
            y: 10
            width: parent.width - 28
            spacing: 10
        }
    }
}

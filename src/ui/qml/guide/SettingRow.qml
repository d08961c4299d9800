import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A setting's name with its explanation.
ColumnLayout {
    id: root
    property string name
    property string text
    spacing: 4
    GuideColors { id: colors; palette: root.palette }

    Label {
        text: root.name
        font.bold: true
        Layout.fillWidth: true
    }
    Label {
        text: root.text
        color: colors.secondary
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
}

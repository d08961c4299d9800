import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A labelled row of the settings form: the name on the left, its content on the right.
RowLayout {
    id: root
    property string label
    default property alias content: slot.data
    spacing: 12
    Layout.fillWidth: true

    Label {
        text: root.label
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
    }
    RowLayout {
        id: slot
        spacing: 8
        Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
    }
}

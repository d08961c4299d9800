import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A labelled row of the settings form: the name on the left, its content on the right. Plain
// anchors rather than a row layout: a layout nested in the form's keeps a height that wrapped
// text once needed at a narrower width.
Item {
    id: root
    property string label
    default property alias content: slot.data

    implicitHeight: Math.max(name.implicitHeight, slot.implicitHeight)
    Layout.fillWidth: true

    Label {
        id: name
        anchors.left: parent.left
        anchors.right: slot.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: root.label
        wrapMode: Text.Wrap
    }
    RowLayout {
        id: slot
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
    }
}

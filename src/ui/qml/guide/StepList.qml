import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Numbered steps.
ColumnLayout {
    id: root
    property var steps: []
    spacing: 10

    Repeater {
        model: root.steps
        delegate: RowLayout {
            required property int index
            required property string modelData
            spacing: 10
            Layout.fillWidth: true
            NumberBadge {
                number: index + 1
                done: false
                Layout.alignment: Qt.AlignTop
            }
            Label {
                objectName: "step"
                text: modelData
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
            }
        }
    }
}

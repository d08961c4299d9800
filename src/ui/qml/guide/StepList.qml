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
        delegate: Item {
            required property int index
            required property string modelData
            implicitHeight: Math.max(badge.height, step.implicitHeight)
            Layout.fillWidth: true
            NumberBadge {
                id: badge
                number: index + 1
                done: false
            }
            Label {
                id: step
                objectName: "step"
                anchors.left: badge.right
                anchors.leftMargin: 10
                anchors.right: parent.right
                y: Math.max(0, (badge.height - Math.min(implicitHeight, badge.height)) / 2)
                text: modelData
                wrapMode: Text.Wrap
            }
        }
    }
}

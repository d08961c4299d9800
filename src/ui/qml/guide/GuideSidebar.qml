import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Sorane

// The six topics; the setup row carries a mark that says whether the permissions are ready.
Pane {
    id: root
    property GuideModel guide
    property AppModel model
    padding: 8
    GuideColors { id: colors; palette: root.palette }

    background: Rectangle { color: colors.tint(colors.text, colors.dark ? 0.06 : 0.035) }

    ListView {
        id: list
        objectName: "guideTopics"
        anchors.fill: parent
        // A count, not the list: a title that changes with the key must not rebuild the rows
        // (and move the selection).
        model: 6
        currentIndex: {
            for (let i = 0; i < root.guide.topics.length; ++i)
                if (root.guide.topics[i].raw === root.guide.topic) return i
            return 0
        }
        focus: true
        activeFocusOnTab: true
        keyNavigationEnabled: true
        spacing: 2
        Accessible.role: Accessible.List
        Accessible.name: "Sorane の使い方"
        onCurrentIndexChanged: {
            if (currentIndex >= 0 && currentIndex < root.guide.topics.length)
                root.guide.topic = root.guide.topics[currentIndex].raw
        }

        delegate: ItemDelegate {
            id: row
            required property int index
            readonly property var modelData: root.guide.topics[index]
            objectName: "topic_" + modelData.raw
            width: ListView.view.width
            highlighted: ListView.isCurrentItem
            focusPolicy: Qt.NoFocus
            text: modelData.title
            Accessible.name: modelData.title
            onClicked: {
                list.currentIndex = index
                list.forceActiveFocus()
            }
            background: Rectangle {
                radius: 6
                color: row.highlighted ? colors.selection : row.hovered ? colors.tint(colors.text, 0.08) : "transparent"
            }
            contentItem: RowLayout {
                spacing: 8
                GuideIcon {
                    symbol: row.modelData.icon
                    size: 18
                    color: colors.accent
                }
                Label {
                    text: row.modelData.title
                    font.bold: row.highlighted
                    color: colors.text
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
                GuideIcon {
                    objectName: "setupMark"
                    visible: row.modelData.raw === "setup"
                    symbol: root.model && root.model.permissionsReady ? "checkmark.circle.fill" : "exclamationmark.circle.fill"
                    size: 16
                    color: root.model && root.model.permissionsReady ? colors.green : colors.orange
                }
            }
        }
    }
}

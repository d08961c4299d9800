import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Sorane

// The page of the selected topic, scrolling, with the button to the next topic under it.
ScrollView {
    id: root
    property GuideModel guide
    property AppModel model
    contentWidth: availableWidth
    clip: true
    GuideColors { id: colors; palette: root.palette }

    Connections {
        target: root.guide
        function onTopicChanged() {
            root.ScrollBar.vertical.position = 0
            const next = root.pageOf(root.guide.topic)
            if (next === topicPage.sourceComponent) return
            // The page that goes is hidden item by item first (see the home window's pages).
            if (topicPage.item) ItemTeardown.hide(topicPage.item)
            topicPage.sourceComponent = next
        }
    }

    function pageOf(topic) {
        switch (topic) {
        case "key": return keyPage
        case "dictate": return dictatePage
        case "retry": return retryPage
        case "settings": return settingsPage
        case "trouble": return troublePage
        default: return setupPage
        }
    }

    KeepFocusInView {
        flickable: root.contentItem
        content: column
    }

    Item {
        width: root.availableWidth
        implicitHeight: column.implicitHeight + 60

        ColumnLayout {
            id: column
            objectName: "guideDetail"
            x: 36
            y: 30
            width: Math.min(660, parent.width - 72)
            spacing: 20

            Loader {
                id: topicPage
                objectName: "topicPage"
                Layout.fillWidth: true
                Component.onCompleted: sourceComponent = root.pageOf(root.guide.topic)
            }
            ColumnLayout {
                visible: root.guide.nextLabel.length > 0
                spacing: 16
                Layout.fillWidth: true
                Layout.topMargin: 8
                Rectangle {
                    implicitHeight: 1
                    Layout.fillWidth: true
                    color: colors.tint(colors.text, 0.15)
                }
                ActionButton {
                    objectName: "nextButton"
                    text: root.guide.nextLabel
                    icon.source: "guide-icon-arrow.right.svg"
                    icon.width: 18
                    icon.height: 18
                    padding: 12
                    font.pointSize: Qt.application.font.pointSize * 1.15
                    Accessible.name: text
                    onClicked: root.guide.showNextTopic()
                }
            }
        }
    }

    Component { id: setupPage; GuideSetupPage { guide: root.guide } }
    Component { id: keyPage; GuideKeyPage { guide: root.guide; model: root.model } }
    Component { id: dictatePage; GuideDictatePage { guide: root.guide; model: root.model } }
    Component { id: retryPage; GuideRetryPage { guide: root.guide } }
    Component { id: settingsPage; GuideSettingsPage { guide: root.guide } }
    Component { id: troublePage; GuideTroublePage { guide: root.guide } }
}

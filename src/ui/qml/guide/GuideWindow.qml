import QtQuick
import QtQuick.Controls
import Sorane

// The guide window: the topics beside the page of the selected one.
ApplicationWindow {
    id: window
    required property AppModel model
    // The topic shown first: a GuideTopic raw value ("setup", "key", ...).
    property string initialTopic: "setup"
    readonly property GuideModel guide: guideModel

    FollowDesktopPalette { Component.onCompleted: palette = window.palette }

    title: "Sorane の使い方"
    width: 900
    height: 680
    minimumWidth: 820
    minimumHeight: 600

    GuideModel {
        id: guideModel
        objectName: "guideModel"
        model: window.model
        initialTopic: window.initialTopic
        window: window
    }

    SplitView {
        anchors.fill: parent
        GuideSidebar {
            guide: guideModel
            model: window.model
            SplitView.minimumWidth: 210
            SplitView.preferredWidth: 230
            SplitView.maximumWidth: 280
        }
        GuideDetail {
            guide: guideModel
            model: window.model
            SplitView.fillWidth: true
        }
    }
}

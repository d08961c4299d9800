import QtQuick
import QtQuick.Controls
import Sorane

// The separate settings window: the settings page alone, exactly as wide as its frame and no
// higher than the main screen allows.
ApplicationWindow {
    id: window
    required property AppModel model

    FollowDesktopPalette { Component.onCompleted: palette = window.palette }

    title: "Sorane の設定"
    width: page.implicitWidth
    height: page.implicitHeight
    minimumWidth: page.view.frameWidth
    maximumWidth: page.view.frameWidth
    maximumHeight: page.view.frameMaxHeight

    SettingsPage {
        id: page
        objectName: "settingsPage"
        anchors.fill: parent
        model: window.model
        embedded: false
    }
}

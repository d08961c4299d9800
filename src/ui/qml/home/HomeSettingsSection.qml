import QtQuick
import QtQuick.Controls
import Sorane

// The settings section: the settings page in its embedded form. The page is looked up by
// name so that a build without it still opens the window.
Item {
    id: section
    required property AppModel model
    readonly property string title: "設定"

    objectName: "homeSettingsSection"

    Loader {
        id: page
        objectName: "embeddedSettingsPage"
        anchors.fill: parent
        Component.onCompleted: setSource("SettingsPage.qml", { "model": section.model, "embedded": true })
    }
    Label {
        anchors.centerIn: parent
        visible: page.status !== Loader.Ready
        text: "設定"
    }
}

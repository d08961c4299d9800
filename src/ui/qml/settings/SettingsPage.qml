import QtQuick
import QtQuick.Controls
import Sorane

// The settings page: embedded as the home window's "設定" section, or alone in the settings
// window. It re-reads the system's states whenever it is shown.
Item {
    id: page
    property AppModel model
    property bool embedded: false
    readonly property SettingsViewModel view: settingsView

    implicitWidth: frame.implicitWidth
    implicitHeight: frame.implicitHeight

    SettingsViewModel {
        id: settingsView
        objectName: "settingsView"
        model: page.model
        shown: page.visible && page.Window.window !== null && page.Window.window.visible
    }

    SettingsFrame {
        id: frame
        anchors.fill: parent
        embedded: page.embedded
        frameWidth: settingsView.frameWidth
        maxHeight: settingsView.frameMaxHeight
        form: SettingsForm {
            objectName: "settingsForm"
            model: page.model
            view: settingsView
        }
    }

    EraseConfirmation {
        view: settingsView
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A switch row that always shows the model's value: after the user flips it, it reads the
// value again, so a change the model refused springs back.
SettingsFormRow {
    id: root
    property bool value
    signal switched(bool on)

    Switch {
        id: toggle
        objectName: root.objectName + "Switch"
        checked: root.value
        Accessible.name: root.label
        onToggled: {
            root.switched(checked)
            checked = Qt.binding(() => root.value)
        }
    }
}

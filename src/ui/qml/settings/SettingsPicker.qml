import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A picker row: the cases of one choice by their names.
SettingsFormRow {
    id: root
    property alias names: box.model
    property int currentIndex: -1
    signal chosen(int index)

    ComboBox {
        id: box
        objectName: root.objectName + "Box"
        currentIndex: root.currentIndex
        implicitContentWidthPolicy: ComboBox.WidestText
        Accessible.name: root.label
        onActivated: index => {
            root.chosen(index)
            currentIndex = Qt.binding(() => root.currentIndex)
        }
    }
}

import QtQuick
import QtQuick.Controls

// The sizing of the settings form: inside the home window it fills what it is given; alone it
// is exactly the frame width and at most maxHeight high, scrolling beyond that.
ScrollView {
    id: root
    property bool embedded
    property int frameWidth: 520
    property int maxHeight: 740
    property Item form
    readonly property real formHeight: form ? form.implicitHeight + 40 : 0

    implicitWidth: embedded ? (form ? form.implicitWidth + 40 : 0) : frameWidth
    implicitHeight: embedded ? formHeight : Math.min(formHeight, maxHeight)
    contentWidth: availableWidth
    contentHeight: formHeight
    clip: true

    onFormChanged: {
        if (!form) return
        form.parent = holder
        form.width = Qt.binding(() => holder.width)
    }

    KeepFocusInView {
        flickable: root.contentItem
        content: holder
    }

    Item {
        id: holder
        x: 20
        y: 20
        width: root.availableWidth - 40
        height: root.form ? root.form.implicitHeight : 0
    }
}

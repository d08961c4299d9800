import QtQuick

// Three dots lit one after the other while the speech becomes text; the others stay dimmed.
Row {
    id: icon

    property int lit: 0

    width: 3 * 4.5 + 2 * spacing
    height: 17
    spacing: 3

    Timer {
        interval: 260
        repeat: true
        running: icon.visible
        onTriggered: icon.lit = (icon.lit + 1) % 3
    }

    Repeater {
        model: 3
        Rectangle {
            required property int index
            anchors.verticalCenter: parent.verticalCenter
            width: 4.5
            height: 4.5
            radius: width / 2
            color: "white"
            opacity: index === icon.lit ? 1 : 0.35
        }
    }
}

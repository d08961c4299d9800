import QtQuick

// One white bar per level, 3 px wide and 3 to 22 px high, moving linearly over one meter
// period so the wave runs smoothly between samples.
Row {
    id: waveform

    property var values: []

    height: 24
    spacing: 2.5

    Repeater {
        model: waveform.values.length
        Rectangle {
            required property int index
            anchors.verticalCenter: parent.verticalCenter
            width: 3
            height: 3 + 19 * Math.max(0, Math.min(1, waveform.values[index] || 0))
            radius: width / 2
            color: "white"
            Behavior on height {
                NumberAnimation { duration: 1000 / 24; easing.type: Easing.Linear }
            }
        }
    }
}

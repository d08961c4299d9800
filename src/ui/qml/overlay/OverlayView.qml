import QtQuick
import Sorane

// The listening pill at the bottom centre of the overlay's panel; nothing at all (fully
// transparent) while the overlay shows nothing.
Item {
    id: root

    required property OverlayState overlayState
    // Without a compositing manager the window is cut to the pill, where a shadow or a fade
    // would show black: both are left out then.
    property bool composited: true
    // Where the pill lies in the panel, for cutting the window to it.
    readonly property rect pillRect: Qt.rect(capsule.x, capsule.y, capsule.width, capsule.height)

    readonly property color pillColor: Qt.rgba(36 / 255, 91 / 255, 220 / 255, 1)
    readonly property string shownKind: overlayState.lastKind

    width: 360
    height: 80

    Item {
        id: capsule

        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        width: row.implicitWidth + 32
        height: 40
        transformOrigin: Item.Bottom
        visible: opacity > 0

        Behavior on width {
            enabled: root.composited && root.overlayState.shown
            SpringAnimation { spring: 7.0; damping: 0.54; epsilon: 0.25 }
        }

        states: State {
            name: "hidden"
            when: !root.overlayState.shown
            PropertyChanges { target: capsule; opacity: 0; scale: 0.6 }
        }
        transitions: [
            Transition {
                to: "hidden"
                enabled: root.composited
                NumberAnimation { properties: "opacity,scale"; duration: 180; easing.type: Easing.InQuad }
            },
            Transition {
                from: "hidden"
                enabled: root.composited
                // A spring answering in 0.3 s with damping 0.8, in the animation's 16 ms steps.
                SpringAnimation { properties: "opacity,scale"; spring: 7.0; damping: 0.54; epsilon: 0.005 }
            }
        ]

        // Black at 25 % fading out over 10 px, 4 px down.
        Repeater {
            model: root.composited ? 8 : 0
            Rectangle {
                required property int index
                readonly property real spread: index * 1.25
                x: -spread
                y: 4 - spread
                width: capsule.width + 2 * spread
                height: capsule.height + 2 * spread
                radius: height / 2
                color: Qt.rgba(0, 0, 0, 0.035)
            }
        }

        Rectangle {
            id: pill
            objectName: "pill"
            anchors.fill: parent
            radius: height / 2
            color: root.pillColor
            antialiasing: root.composited

            Accessible.role: Accessible.StaticText
            Accessible.name: root.overlayState.text

            Row {
                id: row
                anchors.centerIn: parent
                spacing: 10

                Waveform {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.shownKind === "listening"
                    values: root.overlayState.history.values
                    Accessible.ignored: true
                }
                EllipsisIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.shownKind === "finishing"
                    Accessible.ignored: true
                }
                CheckCircleIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.shownKind === "pasted"
                    markColor: root.pillColor
                    Accessible.ignored: true
                }
                ClipboardIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.shownKind === "copiedOnly"
                    Accessible.ignored: true
                }
                WaveformSlashIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.shownKind === "skipped"
                    gapColor: root.pillColor
                    Accessible.ignored: true
                }
                Text {
                    objectName: "message"
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.overlayState.text
                    color: Qt.rgba(1, 1, 1, root.shownKind === "listening" ? 0.85 : 1)
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    Accessible.ignored: true
                }
            }
        }

        // The border, drawn over the fill (a rectangle's own border would blend with what lies
        // behind the pill instead).
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: "transparent"
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.18)
            antialiasing: root.composited
        }
    }
}

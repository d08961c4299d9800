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
        objectName: "capsule"

        // Whole pixels, so that a window cut to the pill meets its edge exactly.
        x: Math.round((parent.width - width) / 2)
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        width: Math.ceil(16 + icon.width + 10 + message.width + 16)
        height: 40
        transformOrigin: Item.Bottom
        visible: opacity > 0

        // A pill in full view changes its width smoothly; one still appearing takes it at once.
        Behavior on width {
            enabled: root.composited && root.overlayState.shown && capsule.opacity > 0.99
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

        // The shadow, the capsule and its border, drawn once into a layer of their own: the
        // waveform moves 24 times a second over them, and redrawing a blurred shadow and rounded
        // edges each time would cost more than everything else together.
        Item {
            id: backdrop
            anchors.fill: parent
            anchors.margins: -20
            layer.enabled: true

            // Black at 25 %, blurred over 10 px, 4 px down.
            PillShadow {
                visible: root.composited
                x: 5
                y: 5 + 4
                width: capsule.width + 30
                height: capsule.height + 30
                blur: 15
                shadowOpacity: 0.25
            }

            // Cut to the pill without a compositing manager, the window's edge and the capsule's
            // rounding differ by a pixel here and there; this keeps those pixels blue, not black.
            Rectangle {
                x: 20
                y: 20
                width: capsule.width
                height: capsule.height
                visible: !root.composited
                color: root.pillColor
            }

            Rectangle {
                x: 20
                y: 20
                width: capsule.width
                height: capsule.height
                radius: height / 2
                color: root.pillColor
                antialiasing: root.composited
                // Stroked inside the edge, over the fill (a rectangle's own border would blend
                // with what lies behind the pill instead).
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

        // What the pill says: one accessible element named with the text.
        Item {
            id: pill
            objectName: "pill"
            anchors.fill: parent

            Accessible.role: Accessible.StaticText
            Accessible.name: root.overlayState.text

            // Laid out by anchors rather than a row, so that the pill's width follows its text at
            // once instead of at the next frame's layout pass.
            Item {
                id: icon
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                width: root.shownKind === "listening" ? waveform.width
                     : root.shownKind === "finishing" ? ellipsis.width
                     : root.shownKind === "pasted" || root.shownKind === "committed" ? check.width
                     : root.shownKind === "copiedOnly" ? clipboard.width
                     : slash.width
                height: 24

                Waveform {
                    id: waveform
                    anchors.centerIn: parent
                    visible: root.shownKind === "listening"
                    values: root.overlayState.history.values
                    Accessible.ignored: true
                }
                EllipsisIcon {
                    id: ellipsis
                    anchors.centerIn: parent
                    visible: root.shownKind === "finishing"
                    Accessible.ignored: true
                }
                CheckCircleIcon {
                    id: check
                    anchors.centerIn: parent
                    visible: root.shownKind === "pasted" || root.shownKind === "committed"
                    markColor: root.pillColor
                    Accessible.ignored: true
                }
                ClipboardIcon {
                    id: clipboard
                    anchors.centerIn: parent
                    visible: root.shownKind === "copiedOnly"
                    Accessible.ignored: true
                }
                WaveformSlashIcon {
                    id: slash
                    anchors.centerIn: parent
                    visible: root.shownKind === "skipped" || root.shownKind === "unreachable" || root.shownKind === "problem"
                    gapColor: root.pillColor
                    Accessible.ignored: true
                }
            }
            Text {
                id: message
                objectName: "message"
                anchors.left: icon.right
                anchors.leftMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                text: root.overlayState.text
                // A long problem text is cut with an ellipsis, the pill 16 px inside the
                // panel's sides so its shadow still fits; the accessible name keeps it whole.
                width: Math.min(implicitWidth, root.width - 2 * 16 - 16 - icon.width - 10 - 16)
                elide: Text.ElideRight
                color: Qt.rgba(1, 1, 1, root.shownKind === "listening" ? 0.85 : 1)
                font.pixelSize: 13
                font.weight: Font.DemiBold
                Accessible.ignored: true
            }
        }
    }
}

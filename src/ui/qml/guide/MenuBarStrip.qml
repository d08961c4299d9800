import QtQuick
import QtQuick.Controls

// A sketch of the tray with the application's icon for a dictation state ("idle", "listening",
// "finishing"), beside the usual status icons and the clock.
Rectangle {
    id: root
    property string dictationState: "idle"
    property bool highlight
    GuideColors { id: colors; palette: root.palette }

    implicitWidth: 300
    implicitHeight: 30
    radius: 6
    color: colors.dark ? "#2b2b2b" : "#ececec"
    border.color: colors.tint(colors.text, 0.12)
    Accessible.ignored: true

    Row {
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12

        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 30
            height: 22
            radius: 5
            color: root.highlight ? colors.tint(colors.accent, 0.18) : "transparent"
            GuideIcon {
                anchors.centerIn: parent
                symbol: root.dictationState === "listening" ? "waveform" : (root.dictationState === "finishing" ? "ellipsis" : "mic")
                color: root.dictationState === "listening" ? colors.red : colors.text
            }
        }
        GuideIcon { anchors.verticalCenter: parent.verticalCenter; symbol: "wifi"; color: colors.text }
        GuideIcon { anchors.verticalCenter: parent.verticalCenter; symbol: "battery.75percent"; color: colors.text }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: "10:30"
            font.pointSize: Qt.application.font.pointSize * 0.92
        }
    }
}

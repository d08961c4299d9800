import QtQuick
import QtQuick.Controls

// One key of a keyboard sketch; the target key is emphasised and lights with the trigger key.
Rectangle {
    id: root
    property string label
    property bool target
    property bool lit
    GuideColors { id: colors; palette: root.palette }

    implicitWidth: 34
    implicitHeight: 30
    radius: 5
    color: target && lit ? colors.accentFill : palette.button
    border.width: target ? 2 : 1
    border.color: target ? colors.accent : colors.tint(colors.text, 0.2)
    Accessible.ignored: true

    Label {
        anchors.centerIn: parent
        text: root.label
        font.pointSize: Qt.application.font.pointSize * 0.85
        font.bold: root.target
        color: root.target && root.lit ? "white" : (root.target ? colors.accent : colors.secondary)
    }
}

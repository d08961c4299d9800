import QtQuick
import QtQuick.Controls

// A large key cap that lights in the accent colour while the trigger key is down.
Item {
    id: root
    property string label
    property string sub
    property bool lit
    property int labelPointSize: 24
    GuideColors { id: colors; palette: root.palette }

    implicitWidth: Math.max(84, column.implicitWidth + 28)
    implicitHeight: Math.max(84, column.implicitHeight + 24)
    Accessible.role: Accessible.Indicator
    Accessible.name: label

    // The light shadow of a key at rest.
    Rectangle {
        anchors.fill: cap
        anchors.topMargin: 2
        anchors.bottomMargin: -2
        radius: cap.radius
        color: Qt.rgba(0, 0, 0, 0.18)
        visible: !root.lit
    }
    Rectangle {
        id: cap
        objectName: "keyCapFace"
        anchors.fill: parent
        radius: 14
        color: root.lit ? colors.accentFill : palette.button
        border.width: root.lit ? 2 : 1
        border.color: root.lit ? colors.accent : colors.tint(colors.text, 0.18)

        Column {
            id: column
            anchors.centerIn: parent
            spacing: 2
            Label {
                objectName: "keyCapLabel"
                anchors.horizontalCenter: parent.horizontalCenter
                text: root.label
                font.pointSize: root.labelPointSize
                font.weight: Font.DemiBold
                color: root.lit ? "white" : palette.buttonText
            }
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: root.sub.length > 0
                text: root.sub
                font.pointSize: 18
                color: root.lit ? "white" : palette.buttonText
            }
        }
    }
}

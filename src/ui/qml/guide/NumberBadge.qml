import QtQuick
import QtQuick.Controls

// A circle with the step's number, or a check mark on green once done.
Rectangle {
    id: root
    property int number
    property bool done
    GuideColors { id: colors; palette: root.palette }

    implicitWidth: 26
    implicitHeight: 26
    radius: width / 2
    color: done ? colors.green : colors.accentFill
    Accessible.ignored: true

    Label {
        anchors.centerIn: parent
        visible: !root.done
        text: root.number
        font.bold: true
        color: "white"
    }
    GuideIcon {
        anchors.centerIn: parent
        visible: root.done
        symbol: "checkmark"
        size: 15
        color: "white"
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A checklist row's line of action: the prominent button and the hint beside it, which wraps
// in the room the button leaves.
Item {
    id: root
    property string buttonTitle
    property string hint
    property string buttonName: "checkButton"
    signal clicked()
    GuideColors { id: colors; palette: root.palette }

    implicitHeight: Math.max(button.visible ? button.implicitHeight : 0, label.visible ? label.implicitHeight : 0)
    Layout.fillWidth: true

    ActionButton {
        id: button
        objectName: root.buttonName
        visible: root.buttonTitle.length > 0
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        text: root.buttonTitle
        highlighted: true
        padding: 10
        font.pointSize: Qt.application.font.pointSize * 1.1
        Accessible.name: text
        onClicked: root.clicked()
    }
    Label {
        id: label
        objectName: "checkHint"
        visible: root.hint.length > 0
        anchors.left: button.visible ? button.right : parent.left
        anchors.leftMargin: button.visible ? 12 : 0
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: root.hint
        color: colors.secondary
        font.pointSize: Qt.application.font.pointSize * 0.92
        wrapMode: Text.Wrap
    }
}

import QtQuick
import QtQuick.Controls

// A modal alert with one "OK" button in the cancel role, shown while `shown` is true;
// dismissing it (OK, Esc) reports `dismissed`.
Dialog {
    id: alert
    property string message
    property bool shown

    signal dismissed()

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    width: Math.min(parent ? parent.width - 80 : 420, 420)
    padding: 20
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.4) }
    closePolicy: Popup.CloseOnEscape

    Label {
        objectName: "alertMessage"
        width: parent.width
        text: alert.message
        wrapMode: Text.Wrap
        Accessible.role: Accessible.AlertMessage
        Accessible.name: alert.title + " " + alert.message
    }
    footer: DialogButtonBox {
        Button {
            objectName: "alertOk"
            text: "OK"
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            Accessible.name: text
        }
    }
    onShownChanged: shown ? open() : close()
    Component.onCompleted: if (shown) open()
    onOpened: footer.contentChildren[0].forceActiveFocus()
    onClosed: if (shown) dismissed()
}

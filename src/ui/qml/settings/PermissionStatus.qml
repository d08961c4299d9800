import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A permission's state: "許可済み", or "未許可" with the button that opens the settings.
RowLayout {
    id: root
    property bool granted
    property string rowName
    signal openSettings()
    spacing: 8
    GuideColors { id: colors; palette: root.palette }

    Label {
        objectName: "permissionState"
        text: root.granted ? "許可済み" : "未許可"
        color: root.granted ? colors.secondary : colors.red
    }
    ActionButton {
        horizontalPadding: 12
        objectName: "permissionButton"
        visible: !root.granted
        text: "システム設定を開く"
        Accessible.name: text
        Accessible.description: root.rowName
        onClicked: root.openSettings()
    }
}

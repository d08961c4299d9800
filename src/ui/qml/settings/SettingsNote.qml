import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A note of the settings form, in the callout size.
Label {
    id: root
    property bool warning: false
    GuideColors { id: colors; palette: root.palette }
    color: warning ? colors.orange : colors.secondary
    font.pointSize: Qt.application.font.pointSize * 0.92
    wrapMode: Text.Wrap
    Layout.fillWidth: true
}

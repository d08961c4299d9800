import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A topic's title and its one-paragraph introduction.
ColumnLayout {
    id: root
    property string title
    property string lead
    spacing: 8
    GuideColors { id: colors; palette: root.palette }

    Label {
        objectName: "guideTitle"
        text: root.title
        font.pointSize: Qt.application.font.pointSize * 1.8
        font.bold: true
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Label {
        objectName: "guideLead"
        text: root.lead
        color: colors.secondary
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
}

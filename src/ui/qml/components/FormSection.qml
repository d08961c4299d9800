import QtQuick
import QtQuick.Controls

// One section of a grouped form: its header over its rows.
Column {
    id: section
    property string title
    default property alias content: rows.data

    spacing: 6
    topPadding: 16
    leftPadding: 20
    rightPadding: 20

    Label {
        text: section.title
        font.bold: true
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Column {
        id: rows
        width: section.width - section.leftPadding - section.rightPadding
        spacing: 6
    }
}

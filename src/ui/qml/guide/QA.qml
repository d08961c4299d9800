import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A question, emphasised, with its answer.
ColumnLayout {
    id: root
    property string question
    property string answer
    spacing: 4

    Label {
        text: root.question
        font.bold: true
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    Label {
        text: root.answer
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
}

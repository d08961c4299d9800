import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One row of the setup checklist: green once done, orange while open, with the button that
// fixes it and a hint.
Rectangle {
    id: root
    // {kind, number, title, detail, done, buttonTitle, hint}
    property var row: ({})
    signal activated(string kind)
    GuideColors { id: colors; palette: root.palette }

    objectName: "checkRow_" + row.kind
    implicitHeight: content.implicitHeight + 28
    radius: 10
    color: row.done ? colors.tint(colors.green, 0.07) : colors.tint(colors.orange, 0.08)

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 14
        spacing: 12

        NumberBadge {
            number: root.row.number
            done: root.row.done
            Layout.alignment: Qt.AlignTop
        }
        ColumnLayout {
            spacing: 6
            Layout.fillWidth: true
            RowLayout {
                spacing: 8
                Layout.fillWidth: true
                Label {
                    objectName: "checkTitle"
                    text: root.row.title
                    font.bold: true
                    wrapMode: Text.Wrap
                    Layout.fillWidth: false
                    Layout.maximumWidth: content.width - 60
                }
                Label {
                    objectName: "checkDone"
                    visible: root.row.done
                    text: "済み"
                    color: colors.green
                    font.bold: true
                }
                Item { Layout.fillWidth: true }
            }
            Label {
                objectName: "checkDetail"
                text: root.row.detail
                color: colors.secondary
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            CheckRowAction {
                visible: !root.row.done && (root.row.buttonTitle.length > 0 || root.row.hint.length > 0)
                buttonTitle: root.row.buttonTitle
                hint: root.row.hint
                Layout.topMargin: 4
                onClicked: root.activated(root.row.kind)
            }
        }
    }
}

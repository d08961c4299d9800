import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One row of the setup checklist: green once done, orange while open, with the button that
// fixes it and a hint.
Rectangle {
    id: root
    // {kind, number, title, detail, done, buttonTitle, hint, error}
    property var row: ({})
    signal activated(string kind)
    GuideColors { id: colors; palette: root.palette }

    objectName: "checkRow_" + row.kind
    // Plain anchors around one column: a row layout around it keeps a height that wrapped text
    // needed once, at a narrower width.
    implicitHeight: Math.max(badge.height, content.implicitHeight) + 28
    radius: 10
    color: row.done ? colors.tint(colors.green, 0.07) : colors.tint(colors.orange, 0.08)

    NumberBadge {
        id: badge
        x: 14
        y: 14
        number: root.row.number
        done: root.row.done
    }
    ColumnLayout {
        id: content
        anchors.left: badge.right
        anchors.leftMargin: 12
        anchors.right: parent.right
        anchors.rightMargin: 14
        y: 14
        spacing: 6

        Row {
            spacing: 8
            Layout.fillWidth: true
            Label {
                objectName: "checkTitle"
                width: Math.min(implicitWidth, content.width - 60)
                text: root.row.title
                font.bold: true
                elide: Text.ElideRight
            }
            Label {
                objectName: "checkDone"
                visible: root.row.done
                text: "済み"
                color: colors.green
                font.bold: true
            }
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
        // The desktop's settings could not be opened: what to open instead.
        GuideIconLine {
            visible: !root.row.done && root.row.error.length > 0
            symbol: "exclamationmark.triangle.fill"
            tint: colors.orange
            text: root.row.error
            textName: "checkError"
            Layout.fillWidth: true
        }
    }
}

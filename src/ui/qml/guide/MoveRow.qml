import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The row that moves the application folder into an Applications folder, with the way to do
// it by hand once a move failed.
Rectangle {
    id: root
    // {number, title, detail, buttonTitle, hint, error}
    property var row: ({})
    signal move()
    signal reveal()
    GuideColors { id: colors; palette: root.palette }

    objectName: "checkRow_move"
    implicitHeight: Math.max(badge.height, content.implicitHeight) + 28
    radius: 10
    color: colors.tint(colors.orange, 0.08)

    NumberBadge {
        id: badge
        x: 14
        y: 14
        number: root.row.number
        done: false
    }
    ColumnLayout {
        id: content
        anchors.left: badge.right
        anchors.leftMargin: 12
        anchors.right: parent.right
        anchors.rightMargin: 14
        y: 14
        spacing: 8

        Label {
            objectName: "checkTitle"
            text: root.row.title
            font.bold: true
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            objectName: "checkDetail"
            text: root.row.detail
            color: colors.secondary
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        CheckRowAction {
            buttonName: "moveButton"
            buttonTitle: root.row.buttonTitle
            hint: root.row.hint
            onClicked: root.move()
        }
        GuideIconLine {
            visible: root.row.error.length > 0
            symbol: "exclamationmark.triangle.fill"
            tint: colors.orange
            text: root.row.error
            textName: "moveError"
            Layout.fillWidth: true
        }
        Label {
            visible: root.row.error.length > 0
            text: "ファイルマネージャーで「Sorane」を「アプリケーション」フォルダへドラッグし、移した先から開き直してください。"
            color: colors.secondary
            font.pointSize: Qt.application.font.pointSize * 0.92
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        ActionButton {
            objectName: "revealButton"
            visible: root.row.error.length > 0
            padding: 8
            text: "ファイルマネージャーで開く"
            onClicked: root.reveal()
        }
    }
}

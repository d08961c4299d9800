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
    implicitHeight: content.implicitHeight + 28
    radius: 10
    color: colors.tint(colors.orange, 0.08)

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 14
        spacing: 12

        NumberBadge {
            number: root.row.number
            done: false
            Layout.alignment: Qt.AlignTop
        }
        ColumnLayout {
            spacing: 8
            Layout.fillWidth: true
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
            ColumnLayout {
                visible: root.row.error.length > 0
                spacing: 8
                Layout.fillWidth: true
                RowLayout {
                    spacing: 6
                    Layout.fillWidth: true
                    GuideIcon {
                        symbol: "exclamationmark.triangle.fill"
                        color: colors.orange
                        Layout.alignment: Qt.AlignTop
                    }
                    Label {
                        objectName: "moveError"
                        text: root.row.error
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
                Label {
                    text: "ファイルマネージャーで「Sorane」を「アプリケーション」フォルダへドラッグし、移した先から開き直してください。"
                    color: colors.secondary
                    font.pointSize: Qt.application.font.pointSize * 0.92
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                ActionButton {
                    objectName: "revealButton"
                    padding: 8
                    text: "ファイルマネージャーで開く"
                    Accessible.name: text
                    onClicked: root.reveal()
                }
            }
        }
    }
}

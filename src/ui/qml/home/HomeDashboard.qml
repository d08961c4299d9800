import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Sorane

// The home section: header, status box with the key grid, candidates box, statistics tiles
// and the five most recent dictations.
ScrollView {
    id: page
    required property HomeWindowModel home
    readonly property string title: "ホーム"

    objectName: "homeDashboard"
    contentWidth: availableWidth
    clip: true

    HomeDashboardModel {
        id: dashboard
        home: page.home
    }

    ColumnLayout {
        width: Math.min(page.availableWidth - 48, 720)
        x: 24
        spacing: 16

        Item { Layout.preferredHeight: 8 }

        // 1. Header.
        RowLayout {
            spacing: 14
            Image {
                source: "qrc:/sorane/icons/com.pelgo.brightfern.vuderoro.svg"
                sourceSize: Qt.size(52, 52)
                Layout.preferredWidth: 52
                Layout.preferredHeight: 52
                Accessible.ignored: true
            }
            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                Label {
                    objectName: "dashboardTitle"
                    text: "Sorane"
                    font.pixelSize: 22
                    font.bold: true
                }
                SecondaryLabel {
                    Layout.fillWidth: true
                    text: "話した声を、いま使っているアプリの入力欄に文字で入れます。"
                }
            }
        }

        // 2. Status box.
        BoxFrame {
            objectName: "statusBox"
            Layout.fillWidth: true
            ColumnLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: 12
                RowLayout {
                    spacing: 12
                    SymbolGlyph {
                        objectName: "statusIcon"
                        symbol: dashboard.statusIcon
                        tone: dashboard.statusTone
                        size: 28
                        Layout.alignment: Qt.AlignTop
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        Label {
                            objectName: "statusHeadline"
                            Layout.fillWidth: true
                            text: dashboard.statusHeadline
                            font.pixelSize: 15
                            font.bold: true
                            wrapMode: Text.Wrap
                        }
                        SecondaryLabel {
                            objectName: "statusDetail"
                            Layout.fillWidth: true
                            text: dashboard.statusDetail
                        }
                    }
                    Button {
                        objectName: "statusButton"
                        visible: dashboard.statusButton.length > 0
                        text: dashboard.statusButton
                        highlighted: dashboard.statusButtonProminent
                        horizontalPadding: 14
                        Layout.alignment: Qt.AlignVCenter
                        Accessible.name: text
                        onClicked: dashboard.statusAction()
                    }
                }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 1
                    color: Qt.rgba(palette.windowText.r, palette.windowText.g, palette.windowText.b, 0.15)
                }
                GridLayout {
                    columns: 2
                    columnSpacing: 16
                    rowSpacing: 6
                    SecondaryLabel { text: "使うキー" }
                    Label { objectName: "keyValue"; text: dashboard.keyName }
                    SecondaryLabel { text: "押し方" }
                    Label { objectName: "modeValue"; text: dashboard.modeName }
                    SecondaryLabel { text: "話す言語" }
                    Label { objectName: "languageValue"; text: dashboard.languageName }
                }
                LinkButton {
                    objectName: "changeKeyLink"
                    text: "キー・押し方・言語を変える"
                    onClicked: dashboard.showSection("settings")
                }
            }
        }

        // 3. Candidates box.
        BoxFrame {
            objectName: "candidatesBox"
            visible: dashboard.candidatesShown
            Layout.fillWidth: true
            RowLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: 12
                SymbolGlyph {
                    symbol: "character.book.closed"
                    tone: "orange"
                    size: 28
                    Layout.alignment: Qt.AlignTop
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    Label {
                        objectName: "candidatesHeadline"
                        text: dashboard.candidatesHeadline
                        font.pixelSize: 15
                        font.bold: true
                    }
                    SecondaryLabel {
                        Layout.fillWidth: true
                        text: "入れた文字を入力欄で修正した言葉です。辞書に追加すると、次からその表記で入ります。"
                    }
                }
                Button {
                    objectName: "openDictionaryButton"
                    text: "辞書を開く"
                    horizontalPadding: 14
                    Accessible.name: text
                    onClicked: dashboard.showSection("dictionary")
                }
            }
        }

        // 4. Statistics.
        RowLayout {
            objectName: "statisticsTiles"
            Layout.fillWidth: true
            spacing: 12
            StatTile { objectName: "todayTile"; label: "今日"; value: dashboard.todayValue; Layout.fillWidth: true }
            StatTile { objectName: "weekTile"; label: "この7日"; value: dashboard.weekValue; Layout.fillWidth: true }
            StatTile { objectName: "totalTile"; label: "これまで"; value: dashboard.totalValue; Layout.fillWidth: true }
        }

        // 5. Recent dictations.
        BoxFrame {
            objectName: "recentBox"
            Layout.fillWidth: true
            ColumnLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: 4
                RowLayout {
                    Layout.fillWidth: true
                    Label {
                        text: "最近の音声入力"
                        font.pixelSize: 15
                        font.bold: true
                        Layout.fillWidth: true
                    }
                    LinkButton {
                        objectName: "showAllLink"
                        visible: dashboard.hasEntries
                        text: "すべて見る"
                        onClicked: dashboard.showSection("history")
                    }
                }
                Repeater {
                    id: recentRows
                    objectName: "recentRows"
                    // A row that goes is hidden item by item first (see the window's pages).
                    onItemRemoved: (index, item) => ItemTeardown.hide(item)
                    // The widest time of the shown rows: every text starts at one place.
                    readonly property real timeWidth: {
                        let widest = 0
                        for (let i = 0; i < count; ++i) {
                            const item = itemAt(i)
                            if (item) widest = Math.max(widest, item.timeImplicitWidth)
                        }
                        return widest
                    }
                    model: dashboard.recent
                    delegate: ColumnLayout {
                        id: recentItem
                        required property string entryId
                        required property string timeText
                        required property string text
                        required property bool edited
                        required property bool copied
                        required property bool divider
                        readonly property real timeImplicitWidth: recentRow.timeImplicitWidth
                        Layout.fillWidth: true
                        spacing: 0
                        HistoryRow {
                            id: recentRow
                            objectName: "recentRow"
                            Layout.fillWidth: true
                            timeWidth: recentRows.timeWidth
                            timeText: recentItem.timeText
                            text: recentItem.text
                            edited: recentItem.edited
                            copied: recentItem.copied
                            lineLimit: 2
                            onCopyRequested: dashboard.copy(recentItem.entryId)
                        }
                        Rectangle {
                            objectName: "recentDivider"
                            visible: recentItem.divider
                            Layout.fillWidth: true
                            implicitHeight: 1
                            color: Qt.rgba(palette.windowText.r, palette.windowText.g, palette.windowText.b, 0.12)
                        }
                    }
                }
                SecondaryLabel {
                    objectName: "recentEmptyText"
                    visible: !dashboard.hasEntries
                    Layout.fillWidth: true
                    text: dashboard.emptyText
                }
            }
        }

        Item { Layout.preferredHeight: 16 }
    }
}

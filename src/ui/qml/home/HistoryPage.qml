import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Sorane

// The history section: the saving-off notice, the day-sectioned list (or a placeholder) and
// the footer. The query comes from the window's search field.
Item {
    id: page
    required property HomeWindowModel home
    property alias query: history.query
    readonly property string title: "履歴"

    objectName: "historyPage"

    HistoryPageModel {
        id: history
        home: page.home
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // 1. Saving is off.
        RowLayout {
            objectName: "historyNotice"
            visible: history.noticeShown
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 8
            SymbolGlyph { symbol: "exclamationmark.circle"; tone: "orange"; size: 18; Layout.alignment: Qt.AlignTop }
            Label {
                objectName: "historyNoticeText"
                Layout.fillWidth: true
                text: history.noticeText
                wrapMode: Text.Wrap
            }
        }
        Rectangle {
            visible: history.noticeShown
            Layout.fillWidth: true
            implicitHeight: 1
            color: Qt.rgba(palette.windowText.r, palette.windowText.g, palette.windowText.b, 0.15)
        }

        // A delete that could not be written: the entry stays, and this says why.
        RowLayout {
            objectName: "historyRemoveError"
            visible: history.removeError.length > 0
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 8
            SymbolGlyph { symbol: "exclamationmark.circle"; tone: "orange"; size: 18; Layout.alignment: Qt.AlignTop }
            Label {
                objectName: "historyRemoveErrorText"
                Layout.fillWidth: true
                text: history.removeError
                wrapMode: Text.Wrap
                Accessible.role: Accessible.AlertMessage
            }
        }

        // 2. The list area.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            PagePlaceholder {
                objectName: "historyEmpty"
                anchors.centerIn: parent
                width: Math.min(parent.width - 40, 460)
                visible: history.listState === "empty"
                symbol: "clock"
                title: history.emptyTitle
                description: history.emptyDescription
            }
            PagePlaceholder {
                objectName: "historyNoResults"
                anchors.centerIn: parent
                width: Math.min(parent.width - 40, 460)
                visible: history.listState === "noResults"
                symbol: "magnifyingglass"
                title: history.noResultsText
            }
            ListView {
                id: list
                objectName: "historyList"
                anchors.fill: parent
                visible: history.listState === "list"
                clip: true
                reuseItems: true
                model: history.rows
                boundsBehavior: Flickable.StopAtBounds
                activeFocusOnTab: true
                keyNavigationEnabled: true
                Accessible.role: Accessible.List
                Accessible.name: "履歴"
                ScrollBar.vertical: ScrollBar {}

                section.property: "day"
                section.delegate: Pane {
                    objectName: "historySection"
                    width: ListView.view.width
                    padding: 6
                    leftPadding: 16
                    background: Rectangle { color: palette.window }
                    Label {
                        objectName: "historySectionTitle"
                        text: section
                        font.bold: true
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                }
                delegate: Item {
                    id: entry
                    required property string entryId
                    required property string timeText
                    required property string text
                    required property bool edited
                    required property bool copied
                    // Set while the view keeps the delegate aside for reuse; hidden then, so that a
                    // screen reader does not find a row the search left out among those shown.
                    property bool pooled: false
                    ListView.onPooled: pooled = true
                    ListView.onReused: pooled = false
                    visible: !pooled
                    width: ListView.view.width
                    implicitHeight: historyRow.implicitHeight
                    HistoryRow {
                        id: historyRow
                        objectName: "historyRow"
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.leftMargin: 16
                        anchors.rightMargin: 12
                        timeText: entry.timeText
                        text: entry.text
                        edited: entry.edited
                        copied: entry.copied
                        deletable: true
                        onCopyRequested: history.copy(entry.entryId)
                        onDeleteRequested: history.remove(entry.entryId)
                    }
                }
            }
        }

        // 3. Footer.
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Qt.rgba(palette.windowText.r, palette.windowText.g, palette.windowText.b, 0.15)
        }
        SecondaryLabel {
            objectName: "historyFooter"
            Layout.fillWidth: true
            Layout.margins: 10
            text: history.footerText
            font.pixelSize: 12
        }
    }
}

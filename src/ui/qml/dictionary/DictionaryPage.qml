import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Sorane

// The dictionary section, one form: add a pair, decide about candidates, the registered words
// newest first, the filler switch, and CSV export and import. The list is one view whose
// delegates are reused, so thousands of entries cost only the rows on screen.
Item {
    id: page
    required property AppModel model
    readonly property string title: "辞書"

    objectName: "dictionaryPage"

    DictionaryPageModel {
        id: dictionary
        objectName: "dictionaryPageModel"
        model: page.model
    }

    readonly property color secondaryColor: Qt.rgba(palette.windowText.r, palette.windowText.g, palette.windowText.b, 0.72)

    ListView {
        id: list
        objectName: "dictionaryList"
        anchors.fill: parent
        clip: true
        reuseItems: true
        model: dictionary.rows
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        Accessible.role: Accessible.List
        Accessible.name: "辞書"

        header: Column {
            width: ListView.view.width
            spacing: 0
            FormSection {
                width: parent.width
                title: "言葉を追加"
                RowLayout {
                    width: parent.width
                    spacing: 8
                    TextField {
                        id: fromField
                        objectName: "newFromField"
                        Layout.fillWidth: true
                        placeholderText: "元の言葉(例: そらね)"
                        text: dictionary.newFrom
                        selectByMouse: true
                        Accessible.name: "元の言葉"
                        onTextEdited: dictionary.newFrom = text
                        Keys.onReturnPressed: toField.forceActiveFocus()
                        Keys.onEnterPressed: toField.forceActiveFocus()
                    }
                    SymbolGlyph { symbol: "arrow.right"; size: 14; opacity: 0.7 }
                    TextField {
                        id: toField
                        objectName: "newToField"
                        Layout.fillWidth: true
                        placeholderText: "表記(例: Sorane)"
                        text: dictionary.newTo
                        selectByMouse: true
                        Accessible.name: "表記"
                        onTextEdited: dictionary.newTo = text
                        onAccepted: dictionary.addEntry()
                    }
                    Button {
                        objectName: "addButton"
                        text: "追加"
                        enabled: dictionary.canAdd
                        Accessible.name: text
                        onClicked: dictionary.addEntry()
                    }
                }
                SecondaryLabel {
                    width: parent.width
                    font.pixelSize: 13
                    text: "聞き違える言葉と、入れたい表記を登録します。次から、登録した表記で入ります。"
                }
            }
        }

        section.property: "section"
        section.delegate: Pane {
            objectName: "dictionarySection_" + section
            width: ListView.view.width
            leftPadding: 20
            topPadding: 16
            bottomPadding: 6
            background: null
            Label {
                objectName: "dictionarySectionTitle"
                text: section === "candidates" ? dictionary.candidatesHeader : dictionary.entriesHeader
                font.bold: true
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
        }

        delegate: Item {
            id: row
            required property string kind
            required property string entryId
            required property string from
            required property string to
            required property bool learned
            required property string spoken
            // Set while the view keeps the delegate aside for reuse; hidden then, so that a screen
            // reader does not find it among the rows shown.
            property bool pooled: false
            ListView.onPooled: pooled = true
            ListView.onReused: pooled = false
            visible: !pooled
            objectName: "dictionaryRow_" + kind
            width: ListView.view.width
            implicitHeight: kind === "candidatesFooter" ? footerText.implicitHeight + 8 : 40
            Accessible.role: kind === "entry" || kind === "candidate" ? Accessible.ListItem : Accessible.StaticText
            Accessible.name: spoken

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 20
                anchors.rightMargin: 16
                spacing: 6
                visible: row.kind === "entry" || row.kind === "candidate"
                Label { objectName: "rowFrom"; text: row.from; elide: Text.ElideRight; Layout.maximumWidth: row.width * 0.35 }
                SymbolGlyph { symbol: "arrow.right"; size: 12; opacity: 0.62 }
                Label {
                    objectName: "rowTo"
                    text: row.to
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                    Layout.maximumWidth: row.width * 0.35
                }
                Label {
                    objectName: "rowLearned"
                    visible: row.kind === "entry" && row.learned
                    text: "自動で覚えた"
                    font.pixelSize: 11
                    color: page.secondaryColor
                }
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "acceptButton"
                    visible: row.kind === "candidate"
                    text: "辞書に追加"
                    Accessible.name: text + " " + row.from
                    onClicked: dictionary.acceptCandidate(row.entryId)
                }
                Button {
                    objectName: "dismissButton"
                    visible: row.kind === "candidate"
                    text: "追加しない"
                    Accessible.name: text + " " + row.from
                    onClicked: dictionary.dismissCandidate(row.entryId)
                }
                ToolButton {
                    objectName: "deleteEntryButton"
                    visible: row.kind === "entry"
                    flat: true
                    icon.source: "sym_trash.svg"
                    icon.width: 16
                    icon.height: 16
                    icon.color: palette.buttonText
                    ToolTip.visible: hovered || visualFocus
                    ToolTip.delay: 500
                    ToolTip.text: "削除"
                    Accessible.name: "削除 " + row.from
                    onClicked: dictionary.removeEntry(row.entryId)
                }
            }
            Label {
                objectName: "noEntriesText"
                visible: row.kind === "noEntries"
                anchors.verticalCenter: parent.verticalCenter
                x: 20
                text: row.spoken
                color: page.secondaryColor
            }
            SecondaryLabel {
                id: footerText
                objectName: "candidatesFooterText"
                visible: row.kind === "candidatesFooter"
                x: 20
                width: parent.width - 40
                font.pixelSize: 13
                text: row.spoken
            }
        }

        footer: Column {
            width: ListView.view.width
            FormSection {
                width: parent.width
                title: "フィラー"
                Switch {
                    objectName: "fillerSwitch"
                    text: "フィラー(えーと・あのー など)を削除する"
                    checked: dictionary.removeFillers
                    Accessible.name: text
                    onToggled: dictionary.removeFillers = checked
                }
            }
            FormSection {
                width: parent.width
                title: "CSV"
                RowLayout {
                    spacing: 8
                    Button {
                        objectName: "exportButton"
                        text: "CSV でエクスポート"
                        horizontalPadding: 14
                        enabled: dictionary.canExport
                        Accessible.name: text
                        onClicked: {
                            exportDialog.currentFolder = dictionary.dialogFolder()
                            exportDialog.selectedFile = dictionary.suggestedExportFile()
                            exportDialog.open()
                        }
                    }
                    Button {
                        objectName: "importButton"
                        text: "CSV をインポート"
                        horizontalPadding: 14
                        Accessible.name: text
                        onClicked: {
                            importDialog.currentFolder = dictionary.dialogFolder()
                            importDialog.open()
                        }
                    }
                }
                SecondaryLabel {
                    width: parent.width
                    font.pixelSize: 13
                    text: "CSV は1列目に元の言葉、2列目に表記を入れます。iPhone の Sorane でエクスポートした CSV もそのままインポートできます。同じ元の言葉の組は上書きします。"
                }
                SecondaryLabel {
                    objectName: "csvFooter"
                    width: parent.width
                    font.pixelSize: 13
                    text: "辞書はこのパソコンのアプリの設定に保存されます。"
                }
            }
            Item { width: 1; height: 16 }
        }
    }

    FileDialog {
        id: exportDialog
        objectName: "exportDialog"
        title: "CSV でエクスポート"
        fileMode: FileDialog.SaveFile
        defaultSuffix: "csv"
        nameFilters: ["CSV (*.csv)"]
        onAccepted: dictionary.exportTo(selectedFile)
    }
    FileDialog {
        id: importDialog
        objectName: "importDialog"
        title: "CSV をインポート"
        fileMode: FileDialog.OpenFile
        nameFilters: ["CSV・TSV・テキスト (*.csv *.tsv *.txt)", "すべてのファイル (*)"]
        onAccepted: dictionary.importFrom(selectedFile)
    }

    MessageAlert {
        objectName: "importAlert"
        title: "辞書のインポート"
        message: dictionary.importMessage
        shown: dictionary.importMessageShown
        onDismissed: dictionary.dismissImportMessage()
    }
    MessageAlert {
        objectName: "exportAlert"
        title: "辞書のエクスポート"
        message: dictionary.exportMessage
        shown: dictionary.exportMessageShown
        onDismissed: dictionary.dismissExportMessage()
    }
}

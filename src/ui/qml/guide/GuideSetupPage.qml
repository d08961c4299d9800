import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Sorane

// The setup checklist: rows that tick themselves off, each with the button that fixes it.
ColumnLayout {
    id: root
    property GuideModel guide
    spacing: 14
    GuideColors { id: colors; palette: root.palette }

    GuideHeader {
        title: root.guide.title
        lead: root.guide.lead
        Layout.fillWidth: true
        Layout.bottomMargin: 6
    }
    Repeater {
        // One row per place in the list, made once: a row reads its entry by index, so a change
        // of a row's text (a download's progress, many times a second) updates the row in place
        // instead of taking every row down and making it again in the middle of a layout pass.
        model: root.guide.checklist.length
        onItemRemoved: (index, item) => ItemTeardown.hide(item)
        delegate: Loader {
            id: rowLoader
            required property int index
            readonly property var rowData: root.guide.checklist[index] ?? ({})
            Layout.fillWidth: true
            sourceComponent: rowData.kind === "move" ? moveRow : checkRow
            Component {
                id: checkRow
                CheckRow {
                    row: rowLoader.rowData
                    onActivated: kind => root.guide.runCheckRow(kind)
                }
            }
            Component {
                id: moveRow
                MoveRow {
                    row: rowLoader.rowData
                    onMove: root.guide.runCheckRow("move")
                    onReveal: root.guide.revealOriginal()
                }
            }
        }
    }
    GuideIconLine {
        visible: root.guide.readyLine.length > 0
        symbol: "checkmark.circle.fill"
        iconSize: 20
        tint: colors.green
        text: root.guide.readyLine
        textName: "readyLine"
        bold: true
        Layout.fillWidth: true
        Layout.topMargin: 4
    }
}

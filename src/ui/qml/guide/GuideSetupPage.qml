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
        model: root.guide.checklist
        // The rows are made afresh with every change of the list: one that goes is hidden item
        // by item first (see the home window's pages).
        onItemRemoved: (index, item) => ItemTeardown.hide(item)
        delegate: Loader {
            required property var modelData
            Layout.fillWidth: true
            sourceComponent: modelData.kind === "move" ? moveRow : checkRow
            Component {
                id: checkRow
                CheckRow {
                    row: modelData
                    onActivated: kind => root.guide.runCheckRow(kind)
                }
            }
            Component {
                id: moveRow
                MoveRow {
                    row: modelData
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

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Sorane

// One history entry: time, the text (selectable, optionally limited to some lines) with the
// edited caption, the copy button and, when the page allows it, the delete button.
Item {
    id: row
    property string timeText
    property string text
    property bool edited
    property int lineLimit: 0  // 0: unlimited
    property bool copied
    property bool deletable: false
    // The time column's width: the widest time of the list, so that every text starts at one place.
    property real timeWidth: 0
    readonly property real timeImplicitWidth: timeLabel.implicitWidth
    signal copyRequested()
    signal deleteRequested()

    implicitHeight: layout.implicitHeight + 12
    Accessible.role: Accessible.ListItem
    Accessible.name: timeText + " " + text

    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.topMargin: 6
        anchors.bottomMargin: 6
        spacing: 10

        // The text's own font, on the text's first baseline (a line with kanji stands taller).
        SecondaryLabel {
            id: timeLabel
            objectName: "rowTime"
            text: row.timeText
            wrapMode: Text.NoWrap
            Layout.minimumWidth: Math.max(44, row.timeWidth)
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: Math.max(0, entryText.baselineOffset - baselineOffset)
            font: entryText.font
        }
        ColumnLayout {
            Layout.fillWidth: true
            // The width comes from the row, never from the text (which is cut to that width).
            Layout.preferredWidth: 100
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: Math.max(0, timeLabel.baselineOffset - entryText.baselineOffset)
            spacing: 2
            TextEdit {
                id: entryText
                objectName: "rowText"
                Layout.fillWidth: true
                Layout.preferredHeight: contentHeight
                // Cut to the limit with an ellipsis; the copy button still copies it whole.
                text: row.lineLimit > 0 && width > 0 ? TextFit.elide(row.text, font, width, row.lineLimit) : row.text
                readOnly: true
                selectByMouse: true
                selectByKeyboard: true
                wrapMode: TextEdit.Wrap
                color: palette.text
                selectionColor: palette.highlight
                selectedTextColor: palette.highlightedText
                font: Qt.application.font
                activeFocusOnTab: false
                Accessible.role: Accessible.StaticText
                Accessible.name: row.text
            }
            SecondaryLabel {
                objectName: "rowEditedCaption"
                visible: row.edited
                text: "入力欄で修正したあとの文"
                font.pixelSize: entryText.font.pixelSize - 2
            }
        }
        ToolButton {
            objectName: "rowCopy"
            Layout.alignment: Qt.AlignTop
            flat: true
            icon.source: row.copied ? "sym_checkmark.svg" : "sym_doc.on.doc.svg"
            icon.width: 16
            icon.height: 16
            icon.color: palette.buttonText
            ToolTip.visible: hovered || visualFocus
            ToolTip.delay: 500
            ToolTip.text: row.copied ? "コピーしました" : "コピー"
            Accessible.name: ToolTip.text
            onClicked: row.copyRequested()
        }
        ToolButton {
            objectName: "rowDelete"
            visible: row.deletable
            Layout.alignment: Qt.AlignTop
            flat: true
            icon.source: "sym_trash.svg"
            icon.width: 16
            icon.height: 16
            icon.color: palette.buttonText
            ToolTip.visible: hovered || visualFocus
            ToolTip.delay: 500
            ToolTip.text: "削除"
            Accessible.name: "削除"
            onClicked: row.deleteRequested()
        }
    }
}

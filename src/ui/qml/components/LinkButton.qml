import QtQuick
import QtQuick.Controls

// A button drawn as a link: the highlight colour, underlined while hovered or focused.
AbstractButton {
    id: link
    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight + 4
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Link
    Accessible.name: text
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    HoverHandler { cursorShape: Qt.PointingHandCursor }
    contentItem: Label {
        id: label
        text: link.text
        color: palette.link
        font.underline: link.hovered || link.visualFocus
    }
}

import QtQuick
import QtQuick.Controls

// Text in the secondary colour: the window text, lighter, in light and dark palettes alike, and
// still readable on the pages' tinted boxes.
Label {
    color: Qt.rgba(palette.windowText.r, palette.windowText.g, palette.windowText.b, 0.72)
    wrapMode: Text.Wrap
}

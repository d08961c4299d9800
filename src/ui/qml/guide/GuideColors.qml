import QtQuick

// The guide's and the settings page's colours, after the palette of the desktop (light or dark).
QtObject {
    property var palette
    readonly property bool dark: palette ? palette.window.hslLightness < 0.5 : false
    readonly property color accent: palette ? palette.highlight : "#3874d8"
    readonly property color text: palette ? palette.windowText : "black"
    readonly property color secondary: Qt.rgba(text.r, text.g, text.b, 0.68)
    readonly property color tertiary: Qt.rgba(text.r, text.g, text.b, 0.45)
    readonly property color green: dark ? "#4cc46a" : "#248a3d"
    readonly property color orange: dark ? "#ffa43a" : "#c25e00"
    readonly property color red: dark ? "#ff6b61" : "#d22f27"

    function tint(color, alpha) { return Qt.rgba(color.r, color.g, color.b, alpha) }
}

import QtQuick
import Sorane

// The guide's and the settings page's colours, after the palette of the desktop (light or dark).
QtObject {
    property var palette
    readonly property bool dark: palette ? palette.window.hslLightness < 0.5 : false
    // The accent as text or a mark on the window's surfaces, and as a fill under white text.
    readonly property color accent: palette ? DesktopColors.readable(palette.highlight, surfaces) : "#3874d8"
    readonly property color accentFill: palette ? DesktopColors.readable(palette.highlight, ["white"]) : "#3874d8"
    readonly property color text: palette ? palette.windowText : "black"
    readonly property color secondary: Qt.rgba(text.r, text.g, text.b, 0.72)
    readonly property color tertiary: Qt.rgba(text.r, text.g, text.b, 0.6)
    // Where coloured text stands: the window, fields, buttons and the tinted rows and boxes.
    readonly property var surfaces: palette ? [palette.window, palette.base, palette.button, Qt.lighter(palette.button, 1.5),
                                               Qt.tint(palette.window, tint(text, 0.08)),
                                               Qt.tint(palette.window, tint(dark ? "#ffa43a" : "#c25e00", 0.1))] : []
    readonly property color green: DesktopColors.readable(dark ? "#4cc46a" : "#248a3d", surfaces)
    readonly property color orange: DesktopColors.readable(dark ? "#ffa43a" : "#c25e00", surfaces)
    readonly property color red: DesktopColors.readable(dark ? "#ff6b61" : "#d22f27", surfaces)

    // The selected row of a sidebar: the accent, lightly, so that its text and marks keep
    // their own colours.
    readonly property color selection: palette ? Qt.tint(palette.window, tint(palette.highlight, dark ? 0.35 : 0.22)) : "#c8d8f0"

    function tint(color, alpha) { return Qt.rgba(color.r, color.g, color.b, alpha) }
}

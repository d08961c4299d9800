import QtQuick
import Sorane

// Makes a window's palette follow the desktop's (the application palette, which follows the
// platform theme, light or dark), also when it changes while the window is open. Links and
// placeholders come readable on the palette's backgrounds: themes often leave them at Qt's light
// defaults.
QtObject {
    id: root
    // Set once, not bound: the palette changes with every colour written into it.
    property var palette: null

    readonly property SystemPalette activeColors: SystemPalette { colorGroup: SystemPalette.Active }
    readonly property SystemPalette inactiveColors: SystemPalette { colorGroup: SystemPalette.Inactive }
    readonly property SystemPalette disabledColors: SystemPalette { colorGroup: SystemPalette.Disabled }

    property list<QtObject> bindings: [
        Binding { target: root.palette ? root.palette.active : null; property: "alternateBase"; value: root.activeColors.alternateBase },
        Binding { target: root.palette ? root.palette.active : null; property: "base"; value: root.activeColors.base },
        Binding { target: root.palette ? root.palette.active : null; property: "button"; value: root.activeColors.button },
        Binding { target: root.palette ? root.palette.active : null; property: "buttonText"; value: root.activeColors.buttonText },
        Binding { target: root.palette ? root.palette.active : null; property: "dark"; value: root.activeColors.dark },
        Binding { target: root.palette ? root.palette.active : null; property: "highlight"; value: root.activeColors.highlight },
        Binding { target: root.palette ? root.palette.active : null; property: "highlightedText"; value: root.activeColors.highlightedText },
        Binding { target: root.palette ? root.palette.active : null; property: "light"; value: root.activeColors.light },
        Binding { target: root.palette ? root.palette.active : null; property: "mid"; value: root.activeColors.mid },
        Binding { target: root.palette ? root.palette.active : null; property: "midlight"; value: root.activeColors.midlight },
        Binding { target: root.palette ? root.palette.active : null; property: "placeholderText"; value: DesktopColors.activePlaceholder },
        Binding { target: root.palette ? root.palette.active : null; property: "link"; value: DesktopColors.activeLink },
        Binding { target: root.palette ? root.palette.active : null; property: "shadow"; value: root.activeColors.shadow },
        Binding { target: root.palette ? root.palette.active : null; property: "text"; value: root.activeColors.text },
        Binding { target: root.palette ? root.palette.active : null; property: "window"; value: root.activeColors.window },
        Binding { target: root.palette ? root.palette.active : null; property: "windowText"; value: root.activeColors.windowText },
        Binding { target: root.palette ? root.palette.inactive : null; property: "alternateBase"; value: root.inactiveColors.alternateBase },
        Binding { target: root.palette ? root.palette.inactive : null; property: "base"; value: root.inactiveColors.base },
        Binding { target: root.palette ? root.palette.inactive : null; property: "button"; value: root.inactiveColors.button },
        Binding { target: root.palette ? root.palette.inactive : null; property: "buttonText"; value: root.inactiveColors.buttonText },
        Binding { target: root.palette ? root.palette.inactive : null; property: "dark"; value: root.inactiveColors.dark },
        Binding { target: root.palette ? root.palette.inactive : null; property: "highlight"; value: root.inactiveColors.highlight },
        Binding { target: root.palette ? root.palette.inactive : null; property: "highlightedText"; value: root.inactiveColors.highlightedText },
        Binding { target: root.palette ? root.palette.inactive : null; property: "light"; value: root.inactiveColors.light },
        Binding { target: root.palette ? root.palette.inactive : null; property: "mid"; value: root.inactiveColors.mid },
        Binding { target: root.palette ? root.palette.inactive : null; property: "midlight"; value: root.inactiveColors.midlight },
        Binding { target: root.palette ? root.palette.inactive : null; property: "placeholderText"; value: DesktopColors.inactivePlaceholder },
        Binding { target: root.palette ? root.palette.inactive : null; property: "link"; value: DesktopColors.inactiveLink },
        Binding { target: root.palette ? root.palette.inactive : null; property: "shadow"; value: root.inactiveColors.shadow },
        Binding { target: root.palette ? root.palette.inactive : null; property: "text"; value: root.inactiveColors.text },
        Binding { target: root.palette ? root.palette.inactive : null; property: "window"; value: root.inactiveColors.window },
        Binding { target: root.palette ? root.palette.inactive : null; property: "windowText"; value: root.inactiveColors.windowText },
        Binding { target: root.palette ? root.palette.disabled : null; property: "alternateBase"; value: root.disabledColors.alternateBase },
        Binding { target: root.palette ? root.palette.disabled : null; property: "base"; value: root.disabledColors.base },
        Binding { target: root.palette ? root.palette.disabled : null; property: "button"; value: root.disabledColors.button },
        Binding { target: root.palette ? root.palette.disabled : null; property: "buttonText"; value: root.disabledColors.buttonText },
        Binding { target: root.palette ? root.palette.disabled : null; property: "dark"; value: root.disabledColors.dark },
        Binding { target: root.palette ? root.palette.disabled : null; property: "highlight"; value: root.disabledColors.highlight },
        Binding { target: root.palette ? root.palette.disabled : null; property: "highlightedText"; value: root.disabledColors.highlightedText },
        Binding { target: root.palette ? root.palette.disabled : null; property: "light"; value: root.disabledColors.light },
        Binding { target: root.palette ? root.palette.disabled : null; property: "mid"; value: root.disabledColors.mid },
        Binding { target: root.palette ? root.palette.disabled : null; property: "midlight"; value: root.disabledColors.midlight },
        Binding { target: root.palette ? root.palette.disabled : null; property: "placeholderText"; value: root.disabledColors.placeholderText },
        Binding { target: root.palette ? root.palette.disabled : null; property: "shadow"; value: root.disabledColors.shadow },
        Binding { target: root.palette ? root.palette.disabled : null; property: "text"; value: root.disabledColors.text },
        Binding { target: root.palette ? root.palette.disabled : null; property: "window"; value: root.disabledColors.window },
        Binding { target: root.palette ? root.palette.disabled : null; property: "windowText"; value: root.disabledColors.windowText }
    ]
}

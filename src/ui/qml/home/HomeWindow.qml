import QtQuick
import QtQuick.Controls

// The home window: home, dictionary, history and settings sections.
ApplicationWindow {
    required property QtObject model

    title: "Sorane"
    width: 900
    height: 640
}

import QtQuick
import QtQuick.Controls
import Sorane

// The home window: home, dictionary, history and settings sections.
ApplicationWindow {
    required property AppModel model

    title: "Sorane"
    width: 900
    height: 640
}

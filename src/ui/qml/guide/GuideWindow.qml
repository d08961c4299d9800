import QtQuick
import QtQuick.Controls
import Sorane

// The guide window with the setup checklist.
ApplicationWindow {
    required property AppModel model
    // The topic shown first: a GuideTopic raw value ("setup", "key", ...).
    property string initialTopic: "setup"

    title: "Sorane の使い方"
    width: 900
    height: 680
}

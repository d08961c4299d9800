import QtQuick
import QtQuick.Controls
import Sorane

// The separate settings window, opened by "-openSettings".
ApplicationWindow {
    required property AppModel model

    title: "Sorane の設定"
    width: 640
    height: 560
}

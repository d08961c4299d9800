import QtQuick
import QtQuick.Controls

// The separate settings window, opened by "-openSettings".
ApplicationWindow {
    required property QtObject model

    title: "Sorane の設定"
    width: 640
    height: 560
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The tray icon in its three states, each with what it means.
ColumnLayout {
    id: root
    spacing: 10
    GuideColors { id: colors; palette: root.palette }

    Repeater {
        model: [
            { state: "idle", caption: "マイクの形: 待っています" },
            { state: "listening", caption: "赤い波の形: 聞いています" },
            { state: "finishing", caption: "「…」: 文字にしています" }
        ]
        delegate: RowLayout {
            required property var modelData
            spacing: 14
            MenuBarStrip {
                dictationState: modelData.state
                highlight: true
            }
            Label {
                text: modelData.caption
                color: colors.secondary
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
    }
}

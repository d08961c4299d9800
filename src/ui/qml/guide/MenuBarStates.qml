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
        delegate: Item {
            required property var modelData
            implicitHeight: Math.max(strip.implicitHeight, caption.implicitHeight)
            Layout.fillWidth: true
            MenuBarStrip {
                id: strip
                dictationState: modelData.state
                highlight: true
            }
            Label {
                id: caption
                anchors.left: strip.right
                anchors.leftMargin: 14
                anchors.right: parent.right
                anchors.verticalCenter: strip.verticalCenter
                text: modelData.caption
                color: colors.secondary
                wrapMode: Text.Wrap
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Sorane

// Where the key, the language and the dictionary are changed.
ColumnLayout {
    id: root
    property GuideModel guide
    spacing: 16

    GuideHeader {
        title: root.guide.title
        lead: root.guide.lead
        Layout.fillWidth: true
    }
    Repeater {
        model: [
            { name: "使うキー", text: "fn キー・右の Super・右の Alt・右の Ctrl・右の ⇧ Shift から選べます。" },
            { name: "押し方", text: "「1回押して始め、もう1回で止める」か「押している間だけ聞く」を選べます。" },
            { name: "話す言語", text: "日本語・英語・中国語(簡体字)・韓国語・スペイン語から選べます。" },
            { name: "辞書", text: "ホームの「辞書」で、聞き違える言葉と正しい表記を登録します。入れた文字を入力欄で修正すると、その言葉を「確認待ち」に表示します。「辞書に追加」を押すと登録します。" },
            { name: "ログイン時に起動する", text: "オンにすると、パソコンを起動したときから使えます。" }
        ]
        delegate: SettingRow {
            required property var modelData
            name: modelData.name
            text: modelData.text
            Layout.fillWidth: true
        }
    }
    RowLayout {
        spacing: 12
        ActionButton {
            objectName: "openSettingsButton"
            text: "設定を開く"
            padding: 10
            font.pointSize: Qt.application.font.pointSize * 1.1
            Accessible.name: text
            onClicked: root.guide.openHome("settings")
        }
        ActionButton {
            objectName: "openDictionaryButton"
            text: "辞書を開く"
            padding: 10
            font.pointSize: Qt.application.font.pointSize * 1.1
            Accessible.name: text
            onClicked: root.guide.openHome("dictionary")
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Sorane

// Putting the last text in again.
ColumnLayout {
    id: root
    property GuideModel guide
    spacing: 16

    GuideHeader {
        title: root.guide.title
        lead: root.guide.lead
        Layout.fillWidth: true
    }
    StepList {
        steps: ["入れたい欄をクリックします", "画面の端のトレイで、Sorane の印(マイクの形)をクリックします",
                "「最後の文をもう一度入れる」を選びます"]
        Layout.fillWidth: true
    }
    NoteBox {
        icon: "doc.on.clipboard"
        text: "入力欄に入れられなかったときは、文章をクリップボードに入れておきます。入れたい欄をクリックして Ctrl+V で貼れます。"
        Layout.fillWidth: true
    }
}

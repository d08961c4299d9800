import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Sorane

// Common problems and what to do about them.
ColumnLayout {
    id: root
    property GuideModel guide
    spacing: 18

    GuideHeader {
        title: root.guide.title
        lead: root.guide.lead
        Layout.fillWidth: true
    }
    Repeater {
        model: [
            { question: "fn キーを押すと、パソコンの音声入力や絵文字の窓も開く",
              answer: "「初期設定」の3で、fn キーの動作を「何もしない」にしてください。" },
            { question: "キーを押しても聞き始めない",
              answer: "トレイの印のマイクにバツが付いているときは、アクセシビリティが許可されていません。「初期設定」の2を済ませてください。ほかの音声入力のアプリが同じキーを使っているときは、どちらかのキーを変えてください。" },
            { question: "キーボードに fn キーが無い",
              answer: "「キー・言語・辞書を変える」の設定で、右の Super などに変えられます。" },
            { question: "思った言葉にならない",
              answer: "ホームの「辞書」に登録すると、その表記で入ります。入れた文字を入力欄で修正すると、ホームの「辞書」の「確認待ち」に表示します。「辞書に追加」を押すと、次からその表記で入ります。" },
            { question: "話した声は、どこで文字にしますか",
              answer: "このパソコンの中で文字にします。文字はクリップボードを通していまの入力欄に入れ、0.5秒後にクリップボードを元の中身に戻します。" }
        ]
        delegate: QA {
            required property var modelData
            question: modelData.question
            answer: modelData.answer
            Layout.fillWidth: true
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Sorane

// How to dictate, with a practice field that receives dictation like any other field.
ColumnLayout {
    id: root
    property GuideModel guide
    property AppModel model
    spacing: 16
    GuideColors { id: colors; palette: root.palette }

    GuideHeader {
        title: root.guide.title
        lead: root.guide.lead
        Layout.fillWidth: true
    }
    GuideIconLine {
        objectName: "setupWarning"
        visible: root.model ? !root.model.permissionsReady : false
        symbol: "exclamationmark.triangle.fill"
        tint: colors.orange
        text: "先に「初期設定」を済ませてください。済んでいない項目があります。"
        Layout.fillWidth: true
    }
    Label {
        text: "トレイの印は、いまの状態で変わります"
        font.bold: true
        font.pointSize: Qt.application.font.pointSize * 1.05
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    MenuBarStates {
        Layout.fillWidth: true
    }
    StepList {
        steps: root.guide.dictateSteps
        Layout.fillWidth: true
        Layout.topMargin: 4
    }
    ColumnLayout {
        spacing: 8
        Layout.fillWidth: true
        TextArea {
            id: practiceField
            objectName: "guidePractice"
            text: root.guide.practice
            onTextChanged: root.guide.practice = text
            font.pointSize: Qt.application.font.pointSize * 1.4
            wrapMode: TextEdit.Wrap
            leftPadding: 12
            rightPadding: 12
            topPadding: 10
            bottomPadding: 10
            Layout.fillWidth: true
            Layout.preferredHeight: 96
            Accessible.name: root.guide.practicePlaceholder
            // Qt's bridge to the desktop's accessibility carries no identifier of its own, so
            // the field's identifier travels as its description. The field writes its
            // placeholder there when a screen reader connects; the identifier comes back.
            Accessible.description: "guidePractice"
            Accessible.onDescriptionChanged: if (Accessible.description !== "guidePractice") Accessible.description = "guidePractice"
            background: Rectangle {
                radius: 8
                color: palette.base
                border.width: practiceField.activeFocus ? 2 : 1
                border.color: colors.tint(colors.accent, 0.5)
            }
            Label {
                objectName: "practicePlaceholder"
                x: practiceField.leftPadding
                y: practiceField.topPadding
                width: practiceField.width - practiceField.leftPadding - practiceField.rightPadding
                visible: practiceField.length === 0 && practiceField.preeditText.length === 0
                text: root.guide.practicePlaceholder
                color: colors.tertiary
                font: practiceField.font
                wrapMode: Text.Wrap
                Accessible.ignored: true
            }
        }
        GuideIconLine {
            symbol: root.guide.statusIcon
            iconName: "practiceStatusIcon"
            tint: root.guide.statusDone ? colors.green : colors.secondary
            textColor: root.guide.statusDone ? colors.green : colors.secondary
            text: root.guide.statusText
            textName: "practiceStatus"
            Layout.fillWidth: true
        }
    }
    NoteBox {
        icon: "escape"
        text: "話している途中で Esc キーを押すと、文字を入れずに止めます。話さないまま3分たつと、自動で止めて入れます。"
        Layout.fillWidth: true
    }
}

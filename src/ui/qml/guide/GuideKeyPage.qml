import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Sorane

// The live key test, and where the fn key sits on two kinds of keyboard.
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
    Rectangle {
        implicitHeight: Math.max(cap.implicitHeight, testText.implicitHeight) + 32
        Layout.fillWidth: true
        radius: 12
        color: colors.tint(colors.text, 0.04)
        border.color: colors.tint(colors.text, 0.1)
        LiveKeyCap {
            id: cap
            objectName: "liveKeyCap"
            x: 16
            y: 16
            width: implicitWidth
            height: implicitHeight
            label: root.guide.keyCapLabel
            sub: root.guide.keyCapSub
            labelPointSize: root.guide.keyCapPointSize
            lit: root.model ? root.model.keyIsDown : false
        }
        Column {
            id: testText
            anchors.left: cap.right
            anchors.leftMargin: 20
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: cap.verticalCenter
            spacing: 6
            GuideIconLine {
                width: parent.width
                symbol: root.model && root.model.keyDetected ? "checkmark.circle.fill" : ""
                tint: colors.green
                text: root.guide.keyTestStatus
                textName: "keyTestStatus"
                textColor: root.model && root.model.keyDetected ? colors.text : colors.secondary
                bold: root.model ? root.model.keyDetected : false
            }
            Label {
                width: parent.width
                text: "このページを開いている間は、押しても聞き始めません。"
                color: colors.secondary
                font.pointSize: Qt.application.font.pointSize * 0.92
                wrapMode: Text.Wrap
            }
        }
    }
    ColumnLayout {
        objectName: "fnKeyPlaces"
        visible: root.guide.isFnKey
        spacing: 12
        Layout.fillWidth: true
        Label {
            text: "fn キーは、キーボードによって場所が違います。"
            font.bold: true
            font.pointSize: Qt.application.font.pointSize * 1.05
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Row {
            id: figures
            spacing: 16
            Layout.fillWidth: true
            KeyboardFigure {
                width: (figures.width - figures.spacing) / 2
                caption: "ノートパソコン・小さいキーボード"
                place: "左下の角"
                lit: root.model ? root.model.keyIsDown : false
                content: LaptopCorner { lit: root.model ? root.model.keyIsDown : false }
            }
            KeyboardFigure {
                width: (figures.width - figures.spacing) / 2
                caption: "テンキー付きのキーボード"
                place: "文字のキーとテンキーの間にある、6つの小さなキーの左上"
                lit: root.model ? root.model.keyIsDown : false
                content: ExtendedCluster { lit: root.model ? root.model.keyIsDown : false }
            }
        }
        NoteBox {
            icon: "info.circle"
            text: "fn キーが無いキーボードのときは、「キー・言語・辞書を変える」で右の Super などに変えられます。"
            Layout.fillWidth: true
        }
    }
}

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
        implicitHeight: testRow.implicitHeight + 32
        Layout.fillWidth: true
        radius: 12
        color: colors.tint(colors.text, 0.04)
        border.color: colors.tint(colors.text, 0.1)
        RowLayout {
            id: testRow
            anchors.fill: parent
            anchors.margins: 16
            spacing: 20
            LiveKeyCap {
                objectName: "liveKeyCap"
                label: root.guide.keyCapLabel
                sub: root.guide.keyCapSub
                labelPointSize: root.guide.keyCapPointSize
                lit: root.model ? root.model.keyIsDown : false
            }
            ColumnLayout {
                spacing: 6
                Layout.fillWidth: true
                RowLayout {
                    spacing: 6
                    GuideIcon {
                        visible: root.model ? root.model.keyDetected : false
                        symbol: "checkmark.circle.fill"
                        color: colors.green
                    }
                    Label {
                        objectName: "keyTestStatus"
                        text: root.guide.keyTestStatus
                        color: root.model && root.model.keyDetected ? colors.text : colors.secondary
                        font.bold: root.model ? root.model.keyDetected : false
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
                Label {
                    text: "このページを開いている間は、押しても聞き始めません。"
                    color: colors.secondary
                    font.pointSize: Qt.application.font.pointSize * 0.92
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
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
        RowLayout {
            spacing: 16
            Layout.fillWidth: true
            KeyboardFigure {
                caption: "ノートパソコン・小さいキーボード"
                place: "左下の角"
                lit: root.model ? root.model.keyIsDown : false
                content: LaptopCorner { lit: root.model ? root.model.keyIsDown : false }
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.alignment: Qt.AlignTop
            }
            KeyboardFigure {
                caption: "テンキー付きのキーボード"
                place: "文字のキーとテンキーの間にある、6つの小さなキーの左上"
                lit: root.model ? root.model.keyIsDown : false
                content: ExtendedCluster { lit: root.model ? root.model.keyIsDown : false }
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.alignment: Qt.AlignTop
            }
        }
        NoteBox {
            icon: "info.circle"
            text: "fn キーが無いキーボードのときは、「キー・言語・辞書を変える」で右の Super などに変えられます。"
            Layout.fillWidth: true
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Sorane

// The question before this computer's data is deleted. Esc and "キャンセル" touch nothing.
Dialog {
    id: root
    property SettingsViewModel view
    GuideColors { id: colors; palette: root.palette }

    objectName: "eraseConfirmation"
    title: "このパソコンのデータを削除しますか"
    modal: true
    visible: view ? view.confirmingErase : false
    // In the middle of the whole window, whichever page holds it, over the window dimmed.
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 80 : 440, 440)
    padding: 20
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.4) }
    closePolicy: Popup.CloseOnEscape
    onClosed: if (view && view.confirmingErase) view.cancelErase()
    onOpened: cancelButton.forceActiveFocus()

    contentItem: Label {
        objectName: "eraseMessage"
        text: "辞書、確認待ちの言葉、最後に入れた文の控え、音声入力の履歴を削除します。元に戻せません。キーや言語の設定は変わりません。"
        wrapMode: Text.Wrap
    }

    footer: DialogButtonBox {
        ActionButton {
            horizontalPadding: 12
            id: cancelButton
            objectName: "cancelEraseButton"
            text: "キャンセル"
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            Accessible.name: text
            onClicked: root.view.cancelErase()
        }
        ActionButton {
            horizontalPadding: 12
            objectName: "confirmEraseButton"
            text: "削除"
            DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
            palette.buttonText: colors.red
            Accessible.name: text
            onClicked: root.view.erase()
        }
    }
}

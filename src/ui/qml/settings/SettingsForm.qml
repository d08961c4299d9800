import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Sorane

// The six sections of the settings form. Every control reads and writes the model at once.
ColumnLayout {
    id: root
    property AppModel model
    property SettingsViewModel view
    spacing: 18
    GuideColors { id: colors; palette: root.palette }

    SettingsSection {
        objectName: "keySection"
        title: "キー"
        Layout.fillWidth: true

        SettingsPicker {
            objectName: "keyPicker"
            label: "使うキー"
            names: root.view.keyNames
            currentIndex: root.view.keyIndex
            onChosen: index => root.view.keyIndex = index
        }
        SettingsPicker {
            objectName: "modePicker"
            label: "押し方"
            names: root.view.modeNames
            currentIndex: root.view.modeIndex
            onChosen: index => root.view.modeIndex = index
        }
        SettingsNote {
            text: "キーを単独で短く押したときだけ動きます。Ctrl+C のようにほかのキーと一緒に押したときは動きません。聞いている間に Esc を押すと取り消します。"
        }
        ColumnLayout {
            objectName: "fnRow"
            visible: root.view.fnRowShown
            spacing: 6
            Layout.fillWidth: true
            SettingsFormRow {
                label: "fn キーの動作"
                Label {
                    objectName: "fnUsageText"
                    text: root.view.fnUsageText
                    color: colors.orange
                }
                ActionButton {
                    horizontalPadding: 12
                    objectName: "keyboardSettingsButton"
                    text: "キーボードの設定を開く"
                    Accessible.name: text
                    onClicked: root.view.openKeyboardSettings()
                }
            }
            SettingsNote {
                text: "開いた画面の「🌐キーを押して」を「何もしない」にしてください。"
            }
        }
        ColumnLayout {
            objectName: "waylandRow"
            visible: root.view.waylandRowShown
            spacing: 6
            Layout.fillWidth: true
            SettingsFormRow {
                label: "Wayland"
                Label {
                    objectName: "waylandStatus"
                    text: root.view.waylandStatus
                    color: root.view.waylandOk ? colors.secondary : colors.orange
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }
            SettingsNote {
                objectName: "waylandNote"
                text: root.view.waylandNote
            }
        }
    }

    SettingsSection {
        objectName: "languageSection"
        title: "言語"
        Layout.fillWidth: true

        SettingsPicker {
            objectName: "languagePicker"
            label: "話す言語"
            names: root.view.languageNames
            currentIndex: root.view.languageIndex
            onChosen: index => root.view.languageIndex = index
        }
        SettingsFormRow {
            label: "音声モデル"
            Label {
                objectName: "modelStateText"
                text: root.view.modelStateText
                color: colors.secondary
                wrapMode: Text.Wrap
                Layout.maximumWidth: 260
            }
            ActionButton {
                horizontalPadding: 12
                objectName: "fetchModelButton"
                visible: root.view.modelFetchShown
                text: "取得"
                Accessible.name: text
                Accessible.description: "音声モデル"
                onClicked: root.view.fetchModel()
            }
            ActionButton {
                horizontalPadding: 12
                objectName: "cancelModelButton"
                visible: root.view.modelCancelShown
                text: "中止"
                Accessible.name: text
                Accessible.description: "音声モデルの取得"
                onClicked: root.view.cancelModelDownload()
            }
        }
        SettingsPicker {
            id: modelPicker
            objectName: "modelPicker"
            label: "モデル"
            names: root.view.modelChoiceNames
            currentIndex: root.view.modelChoiceIndex
            property bool choosingFolder: false
            onChosen: index => {
                choosingFolder = index === root.view.modelChoiceNames.length - 1
                if (!choosingFolder)
                    root.view.modelChoiceIndex = index
            }
        }
        SettingsFormRow {
            label: "フォルダ"
            visible: modelPicker.choosingFolder || root.view.ownModelFolder !== ""
            TextField {
                objectName: "ownModelFolderField"
                text: root.view.ownModelFolder
                placeholderText: "/home/…/whisper-small"
                Accessible.name: "自分のモデルのフォルダ"
                Layout.preferredWidth: 260
                onAccepted: root.view.useOwnModelFolder(text)
            }
        }
    }

    SettingsSection {
        objectName: "behaviourSection"
        title: "動作"
        Layout.fillWidth: true

        SettingsSwitch {
            objectName: "sounds"
            label: "聞き始めと終わりに音を鳴らす"
            value: root.model ? root.model.settings.sounds : false
            onSwitched: on => root.model.settings.sounds = on
        }
        SettingsSwitch {
            objectName: "overlay"
            label: "話している間、画面の下に波線を出す"
            value: root.model ? root.model.settings.showOverlay : false
            onSwitched: on => root.model.settings.showOverlay = on
        }
        SettingsSwitch {
            objectName: "launchAtLogin"
            label: "ログイン時に起動する"
            value: root.model ? root.model.launchAtLogin : false
            onSwitched: on => root.view.setLaunchAtLogin(on)
        }
    }

    SettingsSection {
        objectName: "dictionarySection"
        title: "辞書"
        Layout.fillWidth: true

        SettingsFormRow {
            label: "登録した言葉"
            Label {
                objectName: "entryCount"
                text: root.view.entryCountText
                color: colors.secondary
            }
            ActionButton {
                horizontalPadding: 12
                objectName: "openDictionaryButton"
                text: "辞書を開く"
                Accessible.name: text
                onClicked: root.view.openDictionary()
            }
        }
        SettingsNote {
            objectName: "candidateNotice"
            visible: root.view.candidateNotice.length > 0
            text: root.view.candidateNotice
            warning: true
        }
        SettingsNote {
            text: "言葉の追加・フィラーの削除・CSV のインポートとエクスポートは、ホームの「辞書」で行います。"
        }
    }

    SettingsSection {
        objectName: "permissionSection"
        title: "許可"
        Layout.fillWidth: true

        SettingsFormRow {
            label: "マイク"
            Label {
                objectName: "microphoneInstruction"
                visible: root.view.microphoneAwaitingAnswer
                text: "表示された確認で「許可」を押してください"
                color: colors.orange
                wrapMode: Text.Wrap
                Layout.maximumWidth: 280
            }
            PermissionStatus {
                objectName: "microphoneStatus"
                visible: !root.view.microphoneAwaitingAnswer
                granted: root.view.microphoneGranted
                rowName: "マイク"
                onOpenSettings: root.view.openMicrophoneSettings()
            }
        }
        SettingsFormRow {
            label: "アクセシビリティ(キーの検知と文字の入力)"
            PermissionStatus {
                objectName: "accessibilityStatus"
                granted: root.model ? root.model.accessibilityTrusted : false
                rowName: "アクセシビリティ"
                onOpenSettings: root.view.requestAccessibility()
            }
        }
    }

    SettingsSection {
        objectName: "dataSection"
        title: "データの扱い"
        Layout.fillWidth: true

        SettingsNote {
            text: "話した声は、このパソコンの中で文字にします。文字はクリップボードを通していまの入力欄に入れ、0.5秒後にクリップボードを元の中身に戻します。"
        }
        SettingsNote {
            text: "入れた文字が入力欄で修正されたかを確認するため、入れた直後の入力欄の文字を読み取ります。辞書、確認待ちの言葉、最後に入れた文の控え、音声入力の履歴(修正後の文を含む)は、このパソコンの中に保存されます。アプリを削除してもこのパソコンに残るので、不要になったら下のボタンで削除してください。"
        }
        ActionButton {
            horizontalPadding: 12
            objectName: "eraseButton"
            text: "このパソコンのデータを削除…"
            palette.buttonText: colors.red
            Accessible.name: text
            onClicked: root.view.askToErase()
        }
    }
}

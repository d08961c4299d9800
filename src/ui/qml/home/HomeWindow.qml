import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Sorane

// The home window: the sidebar of sections and the page of the model's section.
ApplicationWindow {
    id: window
    required property AppModel model

    title: "Sorane"
    width: 900
    height: 640
    minimumWidth: 780
    minimumHeight: 540

    // The desktop's colours (light or dark), followed as they change; disabled controls keep
    // the desktop's disabled colours.
    FollowDesktopPalette { Component.onCompleted: palette = window.palette }

    HomeWindowModel {
        id: homeModel
        objectName: "homeWindowModel"
        model: window.model
    }

    onVisibleChanged: if (visible) homeModel.windowOpened()
    onActiveChanged: homeModel.windowActiveChanged(active)

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            spacing: 8
            Item { Layout.preferredWidth: split.sidebarWidth - 8 }
            Label {
                objectName: "pageTitle"
                text: detail.item && detail.item.title !== undefined ? detail.item.title : ""
                font.pixelSize: 15
                font.bold: true
                Layout.fillWidth: true
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            TextField {
                id: search
                objectName: "historySearch"
                visible: homeModel.section === "history"
                placeholderText: "履歴を検索"
                Layout.preferredWidth: 220
                Layout.rightMargin: 8
                selectByMouse: true
                Accessible.role: Accessible.EditableText
                Accessible.name: "履歴を検索"
                Keys.onEscapePressed: text = ""
            }
        }
    }

    SplitView {
        id: split
        objectName: "homeSplit"
        anchors.fill: parent
        property real sidebarWidth: sidebar.width

        HomeSidebar {
            id: sidebar
            home: homeModel
            SplitView.minimumWidth: 180
            SplitView.preferredWidth: 200
            SplitView.maximumWidth: 240
        }

        Loader {
            id: detail
            objectName: "homeDetail"
            SplitView.fillWidth: true
            // A section's page is made afresh each time it is chosen.
            sourceComponent: homeModel.section === "dictionary" ? dictionaryPage
                           : homeModel.section === "history" ? historyPage
                           : homeModel.section === "settings" ? settingsPage
                           : dashboardPage
        }
    }

    // The search text belongs to the history page: a new page starts with an empty field.
    Connections {
        target: homeModel
        function onSectionChanged() { search.text = "" }
    }

    Component {
        id: dashboardPage
        HomeDashboard { home: homeModel }
    }
    Component {
        id: historyPage
        HistoryPage { home: homeModel; query: search.text }
    }
    Component {
        id: dictionaryPage
        DictionaryPage { model: window.model }
    }
    Component {
        id: settingsPage
        HomeSettingsSection { model: window.model }
    }
}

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

    // The sidebar first, then the page with its title bar above it: a screen reader reads them
    // in the order they stand on the screen, left column before the right.
    SplitView {
        id: split
        objectName: "homeSplit"
        anchors.fill: parent

        HomeSidebar {
            id: sidebar
            home: homeModel
            SplitView.minimumWidth: 180
            SplitView.preferredWidth: 200
            SplitView.maximumWidth: 240
        }

        ColumnLayout {
            SplitView.fillWidth: true
            spacing: 0

            ToolBar {
                Layout.fillWidth: true
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    spacing: 8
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
                        Layout.topMargin: 4
                        Layout.bottomMargin: 4
                        selectByMouse: true
                        Accessible.role: Accessible.EditableText
                        Accessible.name: "履歴を検索"
                        Keys.onEscapePressed: text = ""
                    }
                }
            }

            Loader {
                id: detail
                objectName: "homeDetail"
                Layout.fillWidth: true
                Layout.fillHeight: true
                // A section's page is made afresh each time it is chosen.
                Component.onCompleted: sourceComponent = window.pageOf(homeModel.section)
            }
        }
    }

    function pageOf(section) {
        return section === "dictionary" ? dictionaryPage
             : section === "history" ? historyPage
             : section === "settings" ? settingsPage
             : dashboardPage
    }

    Connections {
        target: homeModel
        function onSectionChanged() {
            // The search text belongs to the history page: a new page starts with an empty field.
            search.text = ""
            const next = window.pageOf(homeModel.section)
            if (next === detail.sourceComponent) return
            // The page that goes is hidden item by item first, its popups too: taken down parent
            // first, a child would count as shown again while half destroyed.
            if (detail.item) ItemTeardown.hide(detail.item)
            detail.sourceComponent = next
        }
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

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Sorane

// The home window's sidebar: the four sections, bound to the model's section, with the
// candidate badge and the setup mark; the guide button pinned to the bottom.
Pane {
    id: sidebar
    required property HomeWindowModel home

    objectName: "homeSidebar"
    padding: 0
    background: Rectangle {
        color: Qt.rgba(palette.windowText.r, palette.windowText.g, palette.windowText.b, 0.04)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ListView {
            id: sections
            objectName: "sidebarList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.topMargin: 8
            model: sidebar.home.sections
            interactive: false
            focus: true
            activeFocusOnTab: true
            keyNavigationEnabled: false
            currentIndex: {
                for (let i = 0; i < sidebar.home.sections.length; ++i)
                    if (sidebar.home.sections[i].raw === sidebar.home.section) return i
                return -1
            }
            Accessible.role: Accessible.List
            Accessible.name: "セクション"
            // The arrow keys select, as in a sidebar; the index follows the model's section.
            function step(by) {
                const next = Math.max(0, Math.min(count - 1, currentIndex + by))
                sidebar.home.select(sidebar.home.sections[next].raw)
            }
            Keys.onUpPressed: step(-1)
            Keys.onDownPressed: step(1)

            delegate: ItemDelegate {
                id: row
                required property var modelData
                required property int index
                objectName: "sidebarRow_" + modelData.raw
                width: ListView.view.width
                highlighted: modelData.raw === sidebar.home.section
                focusPolicy: Qt.NoFocus
                Accessible.role: Accessible.ListItem
                Accessible.name: modelData.title
                Accessible.selected: highlighted
                onClicked: sidebar.home.select(modelData.raw)
                background: Rectangle {
                    radius: 6
                    x: 6
                    width: row.width - 12
                    // The accent, lightly, so that the title and the marks keep their own colours.
                    color: row.highlighted ? Qt.tint(palette.window, Qt.rgba(palette.highlight.r, palette.highlight.g, palette.highlight.b,
                                                                              palette.window.hslLightness < 0.5 ? 0.35 : 0.22))
                         : row.hovered ? Qt.rgba(palette.windowText.r, palette.windowText.g, palette.windowText.b, 0.08)
                         : "transparent"
                }

                contentItem: RowLayout {
                    spacing: 8
                    SymbolGlyph {
                        symbol: row.modelData.icon
                        size: 16
                        color: palette.windowText
                    }
                    Label {
                        objectName: "sidebarTitle"
                        text: row.modelData.title
                        Layout.fillWidth: true
                        font.bold: row.highlighted
                        color: palette.windowText
                    }
                    // The dictionary's candidates waiting for review.
                    Rectangle {
                        objectName: "candidateBadge"
                        visible: row.modelData.raw === "dictionary" && sidebar.home.candidateCount > 0
                        radius: height / 2
                        color: Qt.rgba(0.91, 0.54, 0.05, 0.2)
                        implicitHeight: badgeText.implicitHeight + 2
                        implicitWidth: Math.max(implicitHeight, badgeText.implicitWidth + 10)
                        Label {
                            id: badgeText
                            objectName: "candidateBadgeText"
                            anchors.centerIn: parent
                            text: sidebar.home.candidateCount
                            font.pixelSize: 11
                            font.weight: Font.DemiBold
                            color: palette.windowText
                            // The badge says it whole.
                            Accessible.ignored: true
                        }
                        HoverHandler { id: badgeHover }
                        ToolTip.visible: badgeHover.hovered
                        ToolTip.text: sidebar.home.candidateTooltip
                        Accessible.role: Accessible.StaticText
                        Accessible.name: sidebar.home.candidateTooltip
                        Accessible.ignored: !visible
                    }
                    SymbolGlyph {
                        objectName: "setupMark"
                        visible: row.modelData.raw === "settings" && sidebar.home.setupMarkShown
                        symbol: "exclamationmark.circle.fill"
                        tone: "orange"
                        size: 16
                    }
                }
            }
        }

        ToolButton {
            objectName: "guideButton"
            Layout.fillWidth: true
            Layout.margins: 8
            flat: true
            text: "使い方"
            icon.source: "sym_questionmark.circle.svg"
            icon.width: 16
            icon.height: 16
            icon.color: palette.buttonText
            Accessible.name: "使い方"
            onClicked: sidebar.home.openGuide()
        }
    }
}

import QtQuick

// Scrolls a flickable so that the control with the keyboard focus, when it lies in `content`,
// is in view: tabbing through a long page reaches controls below the fold.
QtObject {
    id: root
    property Flickable flickable
    property Item content
    property Window window: content ? content.Window.window : null

    property Connections follow: Connections {
        target: root.window
        function onActiveFocusItemChanged() { root.reveal(root.window.activeFocusItem) }
    }

    function reveal(item) {
        if (!item || !flickable || !content) return
        let ancestor = item
        while (ancestor && ancestor !== content) ancestor = ancestor.parent
        if (!ancestor) return
        const top = item.mapToItem(flickable.contentItem, 0, 0).y
        const margin = 12
        if (top < flickable.contentY)
            flickable.contentY = Math.max(0, top - margin)
        else if (top + item.height > flickable.contentY + flickable.height)
            flickable.contentY = Math.min(Math.max(0, flickable.contentHeight - flickable.height),
                                          top + item.height - flickable.height + margin)
    }
}

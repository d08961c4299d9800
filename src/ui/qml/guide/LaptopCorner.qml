import QtQuick

// The bottom-left corner of a laptop keyboard: the fn key in the corner, blank keys beside it.
Column {
    id: root
    property bool lit
    spacing: 4

    Row {
        spacing: 4
        KeyBox { implicitWidth: 52 }
        Repeater { model: 4; KeyBox {} }
    }
    Row {
        spacing: 4
        KeyBox { implicitWidth: 40 }
        Repeater { model: 4; KeyBox {} }
    }
    Row {
        spacing: 4
        KeyBox { label: "fn"; target: true; lit: root.lit }
        KeyBox {}
        KeyBox {}
        KeyBox { implicitWidth: 44 }
        KeyBox { implicitWidth: 80 }
    }
}

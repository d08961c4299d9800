import QtQuick

// The six small keys between the letter keys and the numeric keypad (fn at the top left, with
// delete), beside the keypad's 7 8 / 4 5 / 1 2.
Row {
    id: root
    property bool lit
    spacing: 18

    Grid {
        columns: 3
        spacing: 4
        KeyBox { label: "fn"; target: true; lit: root.lit }
        KeyBox {}
        KeyBox {}
        KeyBox { label: "delete"; implicitWidth: 44 }
        KeyBox {}
        KeyBox {}
    }
    Grid {
        columns: 2
        spacing: 4
        Repeater {
            model: ["7", "8", "4", "5", "1", "2"]
            KeyBox {
                required property string modelData
                label: modelData
            }
        }
    }
}

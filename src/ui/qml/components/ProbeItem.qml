import QtQuick

// The smallest item of the module; the module test loads it to prove the set-up.
Item {
    objectName: "probe"
    property string label: "Sorane"
}

import QtQuick
import QtQuick.Controls

// A button that Return and Enter press as well as Space, read by a screen reader by its text.
Button {
    Accessible.name: text
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
}

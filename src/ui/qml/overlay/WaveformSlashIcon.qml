import QtQuick
import QtQuick.Shapes

// A short wave crossed out: nothing was heard.
Shape {
    id: icon

    property color gapColor: "transparent"

    width: 18
    height: 18
    antialiasing: true
    layer.enabled: true
    layer.samples: 4

    ShapePath {
        strokeColor: "white"
        strokeWidth: 1.8
        fillColor: "transparent"
        capStyle: ShapePath.RoundCap
        PathSvg { path: "M 2 7.5 L 2 10.5 M 5.5 5 L 5.5 13 M 9 2.5 L 9 15.5 M 12.5 5 L 12.5 13 M 16 7.5 L 16 10.5" }
    }
    // The slash, edged in the colour behind it so it stands apart from the bars.
    ShapePath {
        strokeColor: icon.gapColor
        strokeWidth: 4.2
        fillColor: "transparent"
        capStyle: ShapePath.RoundCap
        PathSvg { path: "M 2.5 2.5 L 15.5 15.5" }
    }
    ShapePath {
        strokeColor: "white"
        strokeWidth: 1.6
        fillColor: "transparent"
        capStyle: ShapePath.RoundCap
        PathSvg { path: "M 2.5 2.5 L 15.5 15.5" }
    }
}

import QtQuick
import QtQuick.Shapes

// A clipboard with a sheet on it: the text waits on the clipboard.
Shape {
    width: 15
    height: 18
    antialiasing: true
    layer.enabled: true
    layer.samples: 4

    // The board.
    ShapePath {
        strokeColor: "white"
        strokeWidth: 1.5
        fillColor: "transparent"
        joinStyle: ShapePath.RoundJoin
        PathSvg { path: "M 4.5 2.5 L 2.8 2.5 Q 0.8 2.5 0.8 4.5 L 0.8 15.2 Q 0.8 17.2 2.8 17.2 L 12.2 17.2 Q 14.2 17.2 14.2 15.2 L 14.2 4.5 Q 14.2 2.5 12.2 2.5 L 10.5 2.5" }
    }
    // The clip.
    ShapePath {
        strokeWidth: -1
        fillColor: "white"
        PathSvg { path: "M 5 0.6 L 10 0.6 Q 11 0.6 11 1.6 L 11 3.6 Q 11 4.6 10 4.6 L 5 4.6 Q 4 4.6 4 3.6 L 4 1.6 Q 4 0.6 5 0.6 Z" }
    }
    // The sheet with its lines.
    ShapePath {
        strokeColor: "white"
        strokeWidth: 1.3
        fillColor: "transparent"
        capStyle: ShapePath.RoundCap
        PathSvg { path: "M 4.5 8 L 10.5 8 M 4.5 10.8 L 10.5 10.8 M 4.5 13.6 L 8.5 13.6" }
    }
}

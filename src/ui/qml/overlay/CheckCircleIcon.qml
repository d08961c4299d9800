import QtQuick
import QtQuick.Shapes

// A filled white disc with a check mark cut out of it (drawn in the colour behind it).
Shape {
    id: icon

    property color markColor: "transparent"

    width: 17
    height: 17
    antialiasing: true
    layer.enabled: true
    layer.samples: 4

    ShapePath {
        strokeWidth: -1
        fillColor: "white"
        PathAngleArc { centerX: 8.5; centerY: 8.5; radiusX: 8.5; radiusY: 8.5; startAngle: 0; sweepAngle: 360 }
    }
    ShapePath {
        strokeColor: icon.markColor
        strokeWidth: 1.8
        fillColor: "transparent"
        capStyle: ShapePath.RoundCap
        joinStyle: ShapePath.RoundJoin
        PathSvg { path: "M 5 8.8 L 7.6 11.4 L 12.2 6" }
    }
}

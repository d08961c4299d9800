import QtQuick
import Sorane

// One white bar per level, 3 px wide and 3 to 22 px high, 2.5 px apart, redrawn at each of
// the meter's 24 samples a second.
WaveformBars {
    height: 24
    width: implicitWidth
}

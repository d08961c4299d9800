import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Sorane

// Common problems and what to do about them.
ColumnLayout {
    id: root
    property GuideModel guide
    spacing: 18

    GuideHeader {
        title: root.guide.title
        lead: root.guide.lead
        Layout.fillWidth: true
    }
    Repeater {
        // The answers name the setup rows by the numbers the checklist shows.
        model: root.guide.troubleQuestions
        delegate: QA {
            required property var modelData
            question: modelData.question
            answer: modelData.answer
            Layout.fillWidth: true
        }
    }
}

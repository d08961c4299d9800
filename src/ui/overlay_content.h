#pragma once

#include "core/dictation.h"
#include "core/enums.h"

#include <QString>

#include <chrono>
#include <optional>

namespace sorane {

// What the listening pill shows.
struct OverlayContent {
    enum class Kind { listening, finishing, done };

    Kind kind = Kind::listening;
    InsertResult result = InsertResult::pasted;  // meaningful for done
    // The speech model is not ready yet (being downloaded): meaningful for finishing and for
    // done with nothing heard.
    bool waitingForModel = false;

    static OverlayContent listening() { return {Kind::listening}; }
    static OverlayContent finishing(bool waitingForModel = false) { return {Kind::finishing, InsertResult::pasted, waitingForModel}; }
    static OverlayContent done(InsertResult r, bool waitingForModel = false) { return {Kind::done, r, waitingForModel}; }

    bool operator==(const OverlayContent& o) const {
        return kind == o.kind && (kind != Kind::done || result == o.result) && waitingForModel == o.waitingForModel;
    }
};

// The name the view and the tests use for a content value: "listening", "finishing", or the
// result's case name for done ("pasted", "copiedOnly", "skipped").
QString kindName(const OverlayContent& content);

// The message beside the pill's icon.
QString overlayText(TriggerKey key, PressMode mode, const OverlayContent& content);

// The fixed content of preview mode for the "overlayPreview" default's word.
OverlayContent previewContent(const QString& word);

// How long a result stays before the pill hides.
std::chrono::milliseconds displayTime(InsertResult result);

// A microphone level (linear RMS, 1 = full scale) as a bar value in 0…1: linear in decibels
// from −50 dBFS (0) to −12 dBFS (1).
double meterValue(double level);

// Preview mode's synthetic level, t seconds after the meter started.
double previewValue(double seconds);

}  // namespace sorane

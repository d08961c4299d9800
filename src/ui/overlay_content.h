#pragma once

#include "core/dictation.h"
#include "core/enums.h"

#include <QString>

#include <chrono>
#include <optional>

namespace sorane {

// What the listening pill shows.
struct OverlayContent {
    // problem: the dictation could not start or was cut short, and message says why.
    enum class Kind { listening, finishing, done, problem };

    Kind kind = Kind::listening;
    InsertResult result = InsertResult::pasted;  // meaningful for done
    QString message;                             // meaningful for problem
    // The speech model is not ready yet (being downloaded): meaningful for finishing and for
    // done with nothing heard.
    bool waitingForModel = false;

    static OverlayContent listening() { return {Kind::listening}; }
    static OverlayContent finishing(bool waitingForModel = false) {
        return {Kind::finishing, InsertResult::pasted, {}, waitingForModel};
    }
    static OverlayContent done(InsertResult r, bool waitingForModel = false) { return {Kind::done, r, {}, waitingForModel}; }
    static OverlayContent problem(QString why) { return {Kind::problem, InsertResult::skipped, std::move(why)}; }

    bool operator==(const OverlayContent& o) const {
        return kind == o.kind && (kind != Kind::done || result == o.result) &&
               (kind != Kind::problem || message == o.message) && waitingForModel == o.waitingForModel;
    }
};

// The name the view and the tests use for a content value: "listening", "finishing", "problem",
// or the result's case name for done ("pasted", "committed", "copiedOnly", "skipped", "unreachable").
QString kindName(const OverlayContent& content);

// The message beside the pill's icon.
QString overlayText(TriggerKey key, PressMode mode, const OverlayContent& content);

// What the pill says of a fault: its first sentence, which names the cause (the tray menu
// keeps the whole text, with what to do about it).
QString problemMessage(const QString& cause);

// The fixed content of preview mode for the "overlayPreview" default's word.
OverlayContent previewContent(const QString& word);

// How long a result stays before the pill hides.
std::chrono::milliseconds displayTime(InsertResult result);
// How long a problem stays: a sentence to read, as long as the copied-only hint.
inline constexpr std::chrono::milliseconds problemDisplayTime{2500};

// A microphone level (linear RMS, 1 = full scale) as a bar value in 0…1: linear in decibels
// from −50 dBFS (0) to −12 dBFS (1).
double meterValue(double level);

// Preview mode's synthetic level, t seconds after the meter started.
double previewValue(double seconds);

}  // namespace sorane

#pragma once

#include "core/dictation.h"
#include "core/enums.h"

#include <optional>

namespace sorane {

// Turns one trigger key's downs, ups and interruptions into dictation actions. Only a short
// press of the key on its own counts; a press that joins a key combination does nothing.
struct TapDetector {
    static constexpr double maxTapSeconds = 0.5;
    // Event times are server milliseconds / 1000: the difference of two such doubles can land a
    // hair above 0.5 for a press of exactly 500 ms, which still counts.
    static constexpr double timeTolerance = 1e-9;

    PressMode mode = PressMode::toggle;
    std::optional<double> downAt;  // event time of the latest key-down, seconds since start-up
    bool clean = false;
    bool holding = false;

    explicit TapDetector(PressMode m) : mode(m) {}

    std::optional<TapAction> keyChanged(bool down, bool othersHeld, double time);
    // Another key was pressed, or another modifier changed, while the trigger key may be down.
    std::optional<TapAction> interrupt();
};

}  // namespace sorane

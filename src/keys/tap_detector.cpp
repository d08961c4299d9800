/*
 * Decides from one key's timing whether a press is a tap or a hold; keyChanged opens and closes a
 * press, and interrupt spoils one in between.
 */
#include "keys/tap_detector.h"

namespace sorane {

std::optional<TapAction> TapDetector::keyChanged(bool down, bool othersHeld, double time) {
    if (down) {
        downAt = time;
        clean = !othersHeld;
        if (mode == PressMode::hold && !othersHeld) {
            holding = true;
            return TapAction::holdStart;
        }
        return std::nullopt;
    }
    std::optional<TapAction> answer;
    if (mode == PressMode::hold) {
        // After a holdCancel, holding is already false, so the release that follows answers
        // nothing.
        if (holding) answer = TapAction::holdEnd;
    } else if (downAt && clean && time - *downAt <= maxTapSeconds + timeTolerance) {
        // Down at 10.0 and up at 10.3 is a tap; up at 10.6 is too late.
        answer = TapAction::tap;
    }
    downAt.reset();
    clean = false;
    holding = false;
    return answer;
}

std::optional<TapAction> TapDetector::interrupt() {
    if (!downAt) return std::nullopt;
    clean = false;
    if (holding) {
        holding = false;
        return TapAction::holdCancel;
    }
    return std::nullopt;
}

}  // namespace sorane

/*
 * Drives TapDetector with timed key changes and interrupts and compares the action that each one
 * returns. In toggle mode a short press gives its action on release, while hold mode acts on the
 * press and again on the release. A press is spoiled by another modifier or by an interrupt, and
 * the next press starts afresh. Most of this is a table of step lists, followed by a sweep over
 * start times for the half second limit.
 */
#include "keys/tap_detector.h"

#include <gtest/gtest.h>

#include <vector>

namespace sorane {
namespace {

struct Step {
    enum Kind { down, downWithOthers, up, interrupt } kind;
    // Seconds. An interrupt takes no time, so its steps leave this at 0.
    double time = 0;
    // Left out of a step when the detector must return no action.
    std::optional<TapAction> expected;
};

struct Case {
    const char* name;
    PressMode mode;
    std::vector<Step> steps;
};

TEST(TapDetector, FollowsTheRuleForEveryCase) {
    using enum Step::Kind;
    const std::vector<Case> cases = {
        {"toggle up at exactly 0.5 s is a tap", PressMode::toggle, {{down, 10.00}, {up, 10.50, TapAction::tap}}},
        {"toggle up after 0.51 s is nothing", PressMode::toggle, {{down, 10.00}, {up, 10.51}}},
        {"toggle with another modifier held", PressMode::toggle, {{downWithOthers, 1.0}, {up, 1.05}}},
        {"toggle interrupted", PressMode::toggle, {{down, 1.0}, {interrupt}, {up, 1.1}}},
        {"hold start and end", PressMode::hold, {{down, 1.0, TapAction::holdStart}, {up, 6.0, TapAction::holdEnd}}},
        {"hold with another modifier held", PressMode::hold, {{downWithOthers, 1.0}, {up, 1.2}}},
        {"hold interrupted then released", PressMode::hold,
         {{down, 1.0, TapAction::holdStart}, {interrupt, 0, TapAction::holdCancel}, {up, 1.5}}},
        {"toggle up without down", PressMode::toggle, {{up, 1.0}}},
        {"hold up without down", PressMode::hold, {{up, 1.0}}},
        {"interrupt while up changes nothing", PressMode::toggle, {{interrupt}, {down, 2.0}, {up, 2.1, TapAction::tap}}},
        {"second interrupt in a hold gives nothing", PressMode::hold,
         {{down, 1.0, TapAction::holdStart}, {interrupt, 0, TapAction::holdCancel}, {interrupt}}},
        {"a new press after an unclean one is clean again", PressMode::toggle,
         {{down, 1.0}, {interrupt}, {up, 1.1}, {down, 2.0}, {up, 2.2, TapAction::tap}}},
    };
    for (const Case& c : cases) {
        // One detector serves all steps of a case, since the state carried from step to step is
        // what is being tested.
        TapDetector detector(c.mode);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            std::optional<TapAction> got;
            switch (s.kind) {
            // The arguments are whether the key is down, whether other modifiers are held, and the
            // time.
            case down: got = detector.keyChanged(true, false, s.time); break;
            case downWithOthers: got = detector.keyChanged(true, true, s.time); break;
            case up: got = detector.keyChanged(false, false, s.time); break;
            case interrupt: got = detector.interrupt(); break;
            }
            EXPECT_EQ(got, s.expected) << c.name << ", step " << i;
        }
    }
}

TEST(TapDetector, APressOfExactly500MillisecondsCountsWhateverTheStartTime) {
    // Times as the X server gives them: whole milliseconds, turned into seconds.
    int missed = 0;
    // Binary fractions cannot hold most millisecond values, so the difference of two such times
    // can come out slightly above 0.5. The step of 997 gives 2007 different starts, from 0 to
    // 1999982 ms.
    for (long startMs = 0; startMs < 2'000'000; startMs += 997) {
        TapDetector detector(PressMode::toggle);
        detector.keyChanged(true, false, double(startMs) / 1000);
        missed += detector.keyChanged(false, false, double(startMs + 500) / 1000) != TapAction::tap;
        // The same detector takes a second press with an earlier time than the last release, so
        // nothing may carry over. At 501 ms it must give nothing, which keeps any tolerance below
        // one millisecond.
        detector.keyChanged(true, false, double(startMs) / 1000);
        EXPECT_EQ(detector.keyChanged(false, false, double(startMs + 501) / 1000), std::nullopt);
    }
    EXPECT_EQ(missed, 0);
}

TEST(TapDetector, InterruptWhileUpLeavesStateAlone) {
    TapDetector detector(PressMode::toggle);
    EXPECT_EQ(detector.interrupt(), std::nullopt);
    EXPECT_FALSE(detector.downAt);
    EXPECT_FALSE(detector.clean);
    EXPECT_FALSE(detector.holding);
}

}  // namespace
}  // namespace sorane

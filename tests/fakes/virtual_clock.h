#pragma once

#include "core/clock.h"

#include <functional>
#include <map>

namespace sorane::testing {

// Virtual time: waits resume only when the test advances the clock, in deadline order,
// instantly and deterministically.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(TimePoint start = TimePoint{} + std::chrono::hours(24 * 365 * 56));
    TimePoint now() const override { return now_; }
    void schedule(Duration duration, std::function<void()> wake) override;

    // Moves time forward, waking every wait due on the way at its own deadline.
    void advance(Duration duration);
    void advanceSeconds(double seconds) {
        advance(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds)));
    }
    void set(TimePoint t) { now_ = t; }
    std::size_t pendingWaits() const { return waits_.size(); }

private:
    TimePoint now_;
    std::multimap<TimePoint, std::function<void()>> waits_;
};

}  // namespace sorane::testing

/*
 * Runs queued wake-ups on simulated time: schedule() files them by absolute deadline, and
 * advance() runs the due ones in that order.
 */
#include "fakes/virtual_clock.h"

namespace sorane::testing {

VirtualClock::VirtualClock(TimePoint start) : now_(start) {}

void VirtualClock::schedule(Duration duration, std::function<void()> wake) {
    waits_.emplace(now_ + duration, std::move(wake));
}

void VirtualClock::advance(Duration duration) {
    const TimePoint target = now_ + duration;
    while (!waits_.empty() && waits_.begin()->first <= target) {
        auto it = waits_.begin();
        now_ = it->first;
        // Taken out of the map before the call, because wake() may itself change waits_.
        auto wake = std::move(it->second);
        waits_.erase(it);
        wake();  // may schedule further waits, which this loop then honours
    }
    now_ = target;
}

}  // namespace sorane::testing

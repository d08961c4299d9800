#pragma once

#include <chrono>
// QCoro sets up <coroutine> so that moc can parse headers that include this one.
#include <qcoro/qcorotask.h>
#include <functional>
#include <memory>

namespace sorane {

using TimePoint = std::chrono::system_clock::time_point;
using Duration = std::chrono::nanoseconds;

// Seconds between two time points, as the logic compares them.
inline double secondsBetween(TimePoint from, TimePoint to) {
    return std::chrono::duration<double>(to - from).count();
}

// A handle that ends waits early. Copies share one state; cancelling is sticky.
class CancelToken {
public:
    CancelToken();
    void cancel();
    bool isCancelled() const;
    // Registers a callback run once at cancel (at once when already cancelled); returns an id.
    int onCancel(std::function<void()> callback);
    void removeOnCancel(int id);

private:
    struct State;
    std::shared_ptr<State> state_;
};

class Clock;

// Awaitable returned by Clock::sleep: yields true when the time passed, false when cancelled.
class SleepAwaiter {
public:
    SleepAwaiter(Clock& clock, Duration duration, CancelToken token);
    bool await_ready() const noexcept;
    void await_suspend(std::coroutine_handle<> handle);
    bool await_resume() const noexcept;

private:
    struct State;
    Clock& clock_;
    Duration duration_;
    CancelToken token_;
    std::shared_ptr<State> state_;
};

// The clock and every wait of the logic go through this, so tests run on virtual time.
// Waits resume on the thread that owns the clock (the main thread).
class Clock {
public:
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    SleepAwaiter sleep(Duration duration, CancelToken token = {}) { return {*this, duration, std::move(token)}; }

    // Calls wake once, after duration has passed. Waking after a cancel is harmless.
    virtual void schedule(Duration duration, std::function<void()> wake) = 0;
};

// Wall-clock time; waits are Qt timers on the calling thread's event loop.
class SystemClock final : public Clock {
public:
    TimePoint now() const override;
    void schedule(Duration duration, std::function<void()> wake) override;
    // The process-wide instance, for wiring.
    static SystemClock& shared();
};

}  // namespace sorane

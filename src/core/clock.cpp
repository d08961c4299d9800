/*
 * Cancellable waits for coroutines: a sleeping coroutine is resumed by the clock's wake or by its
 * token's cancel, whichever comes first. Both paths meet in one shared record whose done flag lets
 * only the first of them resume, and the awaited result tells which it was. The callbacks hold
 * that record weakly, so a wake that fires after the awaiter is gone does nothing. Nothing here is
 * locked, so wakes and cancels belong on one thread.
 */
#include "core/clock.h"

#include <QTimer>

#include <map>

namespace sorane {

struct CancelToken::State {
    bool cancelled = false;
    int nextId = 0;
    std::map<int, std::function<void()>> callbacks;
};

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

void CancelToken::cancel() {
    if (state_->cancelled) return;
    // The flag is set and the map emptied before the callbacks run, so one that registers again is
    // called at once and one that removes an id cannot disturb the loop.
    state_->cancelled = true;
    auto callbacks = std::move(state_->callbacks);
    state_->callbacks.clear();
    for (auto& [id, callback] : callbacks) callback();
}

bool CancelToken::isCancelled() const { return state_->cancelled; }

int CancelToken::onCancel(std::function<void()> callback) {
    if (state_->cancelled) {
        callback();
        return -1;
    }
    int id = state_->nextId++;
    state_->callbacks.emplace(id, std::move(callback));
    return id;
}

void CancelToken::removeOnCancel(int id) { state_->callbacks.erase(id); }

struct SleepAwaiter::State {
    std::coroutine_handle<> handle;
    bool done = false;
    bool elapsed = false;
    int cancelId = -1;
    CancelToken token;
};

SleepAwaiter::SleepAwaiter(Clock& clock, Duration duration, CancelToken token)
    : clock_(clock), duration_(duration), token_(std::move(token)), state_(std::make_shared<State>()) {}

// A token cancelled beforehand skips the suspension; elapsed is still false, so the sleep reports
// a cancel.
bool SleepAwaiter::await_ready() const noexcept { return token_.isCancelled(); }

void SleepAwaiter::await_suspend(std::coroutine_handle<> handle) {
    state_->handle = handle;
    state_->token = token_;
    auto finish = [](const std::shared_ptr<State>& state, bool elapsed) {
        if (state->done) return;
        state->done = true;
        state->elapsed = elapsed;
        if (elapsed) state->token.removeOnCancel(state->cancelId);
        state->handle.resume();
    };
    std::weak_ptr<State> weak = state_;
    clock_.schedule(duration_, [weak, finish] {
        if (auto state = weak.lock()) finish(state, true);
    });
    if (!state_->done) {
        state_->cancelId = token_.onCancel([weak, finish] {
            if (auto state = weak.lock()) finish(state, false);
        });
    }
}

bool SleepAwaiter::await_resume() const noexcept { return state_->elapsed; }

TimePoint SystemClock::now() const { return std::chrono::system_clock::now(); }

void SystemClock::schedule(Duration duration, std::function<void()> wake) {
    // Rounds up so that the timer is not asked for less than the duration: 1.2 ms becomes 2 ms.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(duration);
    QTimer::singleShot(ms, Qt::PreciseTimer, std::move(wake));
}

SystemClock& SystemClock::shared() {
    static SystemClock clock;
    return clock;
}

}  // namespace sorane

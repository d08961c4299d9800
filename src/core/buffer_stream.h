#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace sorane {

// An unbounded, thread-safe stream: one producer yields on any thread, `finish` ends it;
// the consumer sees every value, in order, then the end.
template <typename T>
class BufferStream {
public:
    void yield(T value) {
        {
            std::lock_guard lock(mutex_);
            if (finished_) return;
            queue_.push_back(std::move(value));
        }
        ready_.notify_one();
    }

    void finish() {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        ready_.notify_all();
    }

    bool isFinished() const {
        std::lock_guard lock(mutex_);
        return finished_;
    }

    // Blocks until a value or the end; nullopt means the stream has ended and is drained.
    std::optional<T> next() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !queue_.empty() || finished_; });
        return popLocked();
    }

    enum class Wait { value, ended, timedOut };
    // Like next, giving up after timeout; value is set only for Wait::value.
    Wait next(std::chrono::nanoseconds timeout, std::optional<T>& value) {
        std::unique_lock lock(mutex_);
        if (!ready_.wait_for(lock, timeout, [&] { return !queue_.empty() || finished_; })) return Wait::timedOut;
        value = popLocked();
        return value ? Wait::value : Wait::ended;
    }

private:
    std::optional<T> popLocked() {
        if (queue_.empty()) return std::nullopt;
        T value = std::move(queue_.front());
        queue_.pop_front();
        return value;
    }

    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<T> queue_;
    bool finished_ = false;
};

}  // namespace sorane

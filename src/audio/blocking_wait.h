#pragma once

#include <qcoro/qcorotask.h>

#include <exception>

namespace sorane {

namespace detail {
inline QCoro::Task<> captureFailure(QCoro::Task<> task, std::exception_ptr& failure) {
    try {
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
}
}  // namespace detail

// Runs the task to its end on a nested event loop of the calling thread and rethrows what it
// threw. (QCoro::waitFor alone never returns when the task throws.)
inline void blockingWait(QCoro::Task<> task) {
    std::exception_ptr failure;
    QCoro::waitFor(detail::captureFailure(std::move(task), failure));
    if (failure) std::rethrow_exception(failure);
}

}  // namespace sorane

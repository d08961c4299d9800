/*
 * Turns the hub's coroutines into blocking calls for the tests. download and downloadSize start a
 * task and wait for it, while capture and captureSize await it and sort its value from a
 * ModelError into the caller's result. The references they write through stay valid because
 * waitFor returns only once the task has ended.
 */
#pragma once

// Runs the hub's tasks to their end on a nested event loop, keeping what they answered or the
// text of what they threw.

#include "audio/whisper/hub.h"
#include "audio/whisper/model_error.h"

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>
#include <vector>

namespace sorane::testing {

using whisper::DownloadProgress;
using whisper::ModelError;
using whisper::ModelHub;

// Either folder or error is filled, depending on how the task ended; progress keeps the reports
// made until then in both cases.
struct Outcome {
    std::optional<QString> folder;
    QString error;
    std::vector<DownloadProgress> progress;
};

inline QCoro::Task<> capture(QCoro::Task<QString> task, Outcome& outcome) {
    try {
        outcome.folder = co_await std::move(task);
    } catch (const ModelError& error) {
        outcome.error = error.text();
    }
}

inline Outcome download(ModelHub& hub, const QString& repo, const std::atomic_bool* cancel = nullptr,
                        std::function<void(const DownloadProgress&)> onProgress = {}) {
    Outcome outcome;
    QCoro::waitFor(capture(hub.download(
                               repo,
                               [&](DownloadProgress progress) {
                                   // The report is stored before onProgress runs, so the one that
                                   // makes a test cancel is kept too.
                                   outcome.progress.push_back(progress);
                                   if (onProgress) onProgress(progress);
                               },
                               cancel),
                           outcome));
    return outcome;
}

inline QCoro::Task<> captureSize(QCoro::Task<qint64> task, std::pair<qint64, QString>& outcome) {
    try {
        // On a throw the assignment never happens, so first keeps its -1.
        outcome.first = co_await std::move(task);
    } catch (const ModelError& failure) {
        outcome.second = failure.text();
    }
}

// The size, or -1 and the error's text.
inline std::pair<qint64, QString> downloadSize(ModelHub& hub, const QString& repo) {
    std::pair<qint64, QString> outcome{-1, QString()};
    QCoro::waitFor(captureSize(hub.downloadSize(repo), outcome));
    return outcome;
}

}  // namespace sorane::testing

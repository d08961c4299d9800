#pragma once

#include "platform/audio_engine.h"
#include "platform/linux/audio_engine_pulse.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_time_event;

namespace sorane {

// One long-lived connection to the sound server that follows the server and its sources
// through event subscriptions, so that the microphone state is a cached answer rather than a
// new connection per question. Without a server (or when it refuses us) it tries again every
// `retry`, so a server that comes up later is noticed.
class PulseMonitor {
public:
    explicit PulseMonitor(PulseOptions options, std::chrono::milliseconds retry = std::chrono::seconds(2));
    ~PulseMonitor();
    PulseMonitor(const PulseMonitor&) = delete;
    PulseMonitor& operator=(const PulseMonitor&) = delete;

    // The latest answer; waits for the first one at most the reply timeout.
    MicAuthorization status();
    // Connections made so far, for tests: one while the server stays up.
    int connectionsMade() const { return connections_.load(); }

    // The loop's callbacks; run on its thread with its lock held.
    void onContextState();
    void onServerInfo(const char* defaultSource);
    void onSourceInfo(bool found, bool usable);
    void onEvent();
    void onRetry();

private:
    void connect();
    void dropContext();
    void query();
    void answer(MicAuthorization value);

    PulseOptions options_;
    std::chrono::milliseconds retry_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_time_event* retryTimer_ = nullptr;
    std::atomic<int> status_{static_cast<int>(MicAuthorization::notDetermined)};
    std::atomic<int> connections_{0};
    std::mutex firstMutex_;
    std::condition_variable firstAnswer_;
    bool answered_ = false;
};

// The local sockets a connection to `server` would try cannot be opened by us (EACCES):
// libpulse reports that as a refused connection, but it is the permission that is missing.
bool pulseSocketForbidsUs(const QByteArray& server);

}  // namespace sorane

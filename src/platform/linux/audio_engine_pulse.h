#pragma once

#include "platform/audio_engine.h"

#include <QByteArray>

#include <chrono>
#include <memory>
#include <mutex>

namespace sorane {

struct PulseOptions {
    // The server address ("unix:/path"); empty for the user's default server.
    QByteArray server;
    QByteArray clientName = "Sorane";
    // Bounds every wait for the server, so a wedged server cannot hold the main thread.
    std::chrono::milliseconds replyTimeout{1500};
    // A running capture that receives nothing for this long has lost its input and ends.
    std::chrono::milliseconds stallTimeout{2000};
};

class PulseMonitor;

// The sound server through libpulse (PulseAudio, or PipeWire's PulseAudio service).
// There is no permission prompt: the server accepting us is the permission.
class PulseAudioDevices final : public AudioDevices {
public:
    explicit PulseAudioDevices(PulseOptions options = {});
    ~PulseAudioDevices() override;
    // Denied when the server refuses us or its socket will not let us in; restricted when there
    // is no server or no capture source; otherwise authorized. The cached answer of one
    // monitoring connection, made at the first question and kept.
    MicAuthorization authorizationStatus() override;
    void requestAuthorization(std::function<void(bool granted)> done) override;
    std::unique_ptr<AudioEngine> makeEngine() override;

    // The monitoring connection, once the first question made it; for tests.
    std::shared_ptr<PulseMonitor> monitor() const {
        std::lock_guard lock(monitorMutex_);
        return monitor_;
    }

private:
    PulseOptions options_;
    mutable std::mutex monitorMutex_;
    std::shared_ptr<PulseMonitor> monitor_;
};

}  // namespace sorane

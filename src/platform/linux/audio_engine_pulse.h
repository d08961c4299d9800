#pragma once

#include "platform/audio_engine.h"

#include <QByteArray>

#include <chrono>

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

// The sound server through libpulse (PulseAudio, or PipeWire's PulseAudio service).
// There is no permission prompt: the server accepting us is the permission.
class PulseAudioDevices final : public AudioDevices {
public:
    explicit PulseAudioDevices(PulseOptions options = {}) : options_(std::move(options)) {}
    // Denied when the server refuses us or its socket will not let us in; otherwise authorized
    // (a missing server is a missing microphone, which capture reports).
    MicAuthorization authorizationStatus() override;
    void requestAuthorization(std::function<void(bool granted)> done) override;
    std::unique_ptr<AudioEngine> makeEngine() override;

private:
    PulseOptions options_;
};

}  // namespace sorane

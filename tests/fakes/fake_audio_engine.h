#pragma once

#include "platform/audio_engine.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace sorane::testing {

class FakeAudioDevices;

// An engine that delivers whatever the test hands it, on the test's thread, and writes
// every call into its devices' journal.
class FakeAudioEngine final : public AudioEngine {
public:
    FakeAudioEngine(FakeAudioDevices& devices, int number) : devices_(devices), number_(number) {}
    ~FakeAudioEngine() override;

    AudioFormat inputFormat() override;
    void installTap(std::uint32_t frames, AudioFormat format, AudioTap tap) override;
    void removeTap() override;
    std::optional<QString> start() override;
    void stop() override;

    // Runs the tap as the audio thread would; false when no tap is installed.
    bool deliver(const AudioBuffer& buffer) {
        if (!tap_.buffer) return false;
        tap_.buffer(buffer);
        return true;
    }
    bool end(const QString& reason = QStringLiteral("the fake input ended")) {
        if (!tap_.ended) return false;
        tap_.ended(reason);
        return true;
    }
    bool hasTap() const { return bool(tap_.buffer); }
    // What stop() still hands to the tap, as an engine does with the audio it holds.
    std::optional<AudioBuffer> heldAtStop;
    std::uint32_t tapFrames() const { return tapFrames_; }
    AudioFormat tapFormat() const { return tapFormat_; }

private:
    void note(const QString& call);
    FakeAudioDevices& devices_;
    int number_;
    AudioTap tap_;
    std::uint32_t tapFrames_ = 0;
    AudioFormat tapFormat_;
};

class FakeAudioDevices final : public AudioDevices {
public:
    MicAuthorization status = MicAuthorization::authorized;
    AudioFormat format{48000, 1};
    std::optional<QString> startFailure;  // the engine's message when start fails
    // Calls in order, each as "<engine number>:<call>", e.g. "1:installTap".
    QStringList journal;
    int enginesMade = 0;
    int enginesAlive = 0;
    FakeAudioEngine* current = nullptr;  // the latest engine while it lives

    MicAuthorization authorizationStatus() override {
        journal << QStringLiteral("authorizationStatus");
        return status;
    }
    void requestAuthorization(std::function<void(bool)> done) override {
        done(status == MicAuthorization::authorized);
    }
    std::unique_ptr<AudioEngine> makeEngine() override {
        auto engine = std::make_unique<FakeAudioEngine>(*this, ++enginesMade);
        ++enginesAlive;
        current = engine.get();
        journal << QStringLiteral("%1:make").arg(enginesMade);
        return engine;
    }
    friend class FakeAudioEngine;
};

inline FakeAudioEngine::~FakeAudioEngine() {
    note(QStringLiteral("destroy"));
    --devices_.enginesAlive;
    if (devices_.current == this) devices_.current = nullptr;
}
inline void FakeAudioEngine::note(const QString& call) {
    devices_.journal << QStringLiteral("%1:%2").arg(number_).arg(call);
}
inline AudioFormat FakeAudioEngine::inputFormat() {
    note(QStringLiteral("inputFormat"));
    return devices_.format;
}
inline void FakeAudioEngine::installTap(std::uint32_t frames, AudioFormat format, AudioTap tap) {
    note(QStringLiteral("installTap"));
    tapFrames_ = frames;
    tapFormat_ = format;
    tap_ = std::move(tap);
}
inline void FakeAudioEngine::removeTap() {
    note(QStringLiteral("removeTap"));
    tap_ = {};
}
inline std::optional<QString> FakeAudioEngine::start() {
    note(QStringLiteral("start"));
    return devices_.startFailure;
}
inline void FakeAudioEngine::stop() {
    note(QStringLiteral("stop"));
    if (heldAtStop && tap_.buffer) tap_.buffer(*heldAtStop);
    heldAtStop.reset();
}

}  // namespace sorane::testing

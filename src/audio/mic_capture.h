#pragma once

#include "core/dictation.h"
#include "platform/audio_engine.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace sorane {

// The latest buffer's loudness, shared with the audio thread; the lock is held for one store.
class LevelBox {
public:
    float get() const {
        std::lock_guard guard(lock);
        return value;
    }
    void set(float level) {
        std::lock_guard guard(lock);
        value = level;
    }

private:
    mutable std::mutex lock;
    float value = 0;
};

// When voice was last heard, shared with the audio thread; the lock is held for one store.
class VoiceClock {
public:
    std::optional<TimePoint> get() const {
        std::lock_guard guard(lock);
        return value;
    }
    void set(std::optional<TimePoint> time) {
        std::lock_guard guard(lock);
        value = time;
    }

private:
    mutable std::mutex lock;
    std::optional<TimePoint> value;
};

// The default microphone as the controller's audio source: every buffer in the input's own
// format goes to an unbounded stream, and two cells keep the level and the last voice time.
class MicCapture final : public AudioSource {
public:
    // A buffer whose level reaches this counts as voice.
    static constexpr float voiceThreshold = 0.02f;
    static constexpr std::uint32_t tapFrames = 1024;

    // now() is read on the audio thread.
    explicit MicCapture(std::shared_ptr<AudioDevices> devices,
                        std::function<TimePoint()> now = [] { return std::chrono::system_clock::now(); });
    ~MicCapture() override;
    MicCapture(const MicCapture&) = delete;
    MicCapture& operator=(const MicCapture&) = delete;

    // Main thread. Throws VoiceInputError with the user's text when capture cannot begin.
    AudioStreamPtr start() override;
    // Main thread. Ends the stream; the level drops to 0, the last voice time stays.
    void stop() override;
    float level() const override { return meter->get(); }
    std::optional<TimePoint> lastVoice() const override { return voice->get(); }
    void setEndedHandler(EndedHandler handler) override;

    bool isCapturing() const { return engine != nullptr; }

    // The loudness of channel 0: the root of the mean square over its frames.
    static float channelZeroLevel(const AudioBuffer& buffer);

private:
    std::shared_ptr<AudioDevices> devices;
    std::function<TimePoint()> now;
    std::unique_ptr<AudioEngine> engine;
    AudioStreamPtr continuation;
    std::shared_ptr<VoiceClock> voice = std::make_shared<VoiceClock>();
    std::shared_ptr<LevelBox> meter = std::make_shared<LevelBox>();
    // Shared with the tap, which may run while the handler is replaced.
    struct EndedBox {
        std::mutex lock;
        EndedHandler handler;
    };
    std::shared_ptr<EndedBox> ended = std::make_shared<EndedBox>();
};

inline const QString micNotAllowedText = QStringLiteral("マイクが許可されていません。設定の「マイク」から許可してください");
inline const QString micNotFoundText = QStringLiteral("マイクが見つかりません");
// The engine's message goes between the parentheses.
QString micCannotOpenText(const QString& message);

}  // namespace sorane

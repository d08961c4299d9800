#pragma once

#include "core/audio_buffer.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace sorane {

// Whether this process may use the microphone, with the integer values the screens show.
enum class MicAuthorization { notDetermined = 0, restricted = 1, denied = 2, authorized = 3 };

// What the engine calls on its own audio thread while a tap is installed.
struct AudioTap {
    // One buffer of the requested frame count (the last one of a capture may be shorter); the
    // engine reuses it after the call.
    std::function<void(const AudioBuffer&)> buffer;
    // The input stopped delivering for good (server gone, source silent); no buffer follows.
    // The reason is for the log.
    std::function<void(const QString& reason)> ended;
};

// One capture of the default input. Built fresh for every capture and dropped after it.
class AudioEngine {
public:
    virtual ~AudioEngine() = default;
    // The default input's own format; sample rate 0 or no channels when there is no usable input.
    virtual AudioFormat inputFormat() = 0;
    virtual void installTap(std::uint32_t frames, AudioFormat format, AudioTap tap) = 0;
    // After this returns, the tap is not running and is never called again.
    virtual void removeTap() = 0;
    // Starts delivery; on failure, the sound system's own message.
    virtual std::optional<QString> start() = 0;
    // Ends delivery. What was recorded before the call still reaches the tap first (on this
    // thread or the engine's), the last buffer shorter than the rest; so remove the tap after.
    virtual void stop() = 0;
};

// The sound system: the microphone permission and the engines.
class AudioDevices {
public:
    virtual ~AudioDevices() = default;
    // Cheap enough to ask every few seconds. On a plain desktop: authorized when the sound
    // server accepts us and offers a capture source, denied when it refuses us, restricted
    // when there is no server or no capture source.
    virtual MicAuthorization authorizationStatus() = 0;
    // Asks for access; done(granted) may run on any thread, possibly before this returns.
    virtual void requestAuthorization(std::function<void(bool granted)> done) = 0;
    virtual std::unique_ptr<AudioEngine> makeEngine() = 0;
};

}  // namespace sorane

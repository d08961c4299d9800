#pragma once

#include "core/audio_buffer.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace sorane {

// Converts capture buffers to the recognizer's format, buffer by buffer, with libsoxr.
// The resampler keeps its filter state between buffers, so consecutive buffers of one
// stream join without clicks; it is rebuilt only when the input format changes.
class AudioConverter {
public:
    explicit AudioConverter(AudioFormat target);
    ~AudioConverter();
    AudioConverter(const AudioConverter&) = delete;
    AudioConverter& operator=(const AudioConverter&) = delete;

    const AudioFormat& target() const { return target_; }

    // nullopt when the buffer cannot be converted or nothing came out of it yet. After a
    // change of input format, the output begins with what the old resampler still held.
    std::optional<AudioBuffer> convert(const AudioBuffer& buffer);
    // The frames the resampler still holds back at the end of the input; the converter
    // starts afresh afterwards.
    std::optional<AudioBuffer> flush();

    // ⌈frames × target rate ÷ input rate⌉ + 32 frames of headroom.
    static std::uint32_t outputCapacity(std::uint32_t frames, double inputRate, double targetRate);

    // How many resamplers this converter has built, for tests of the reuse rule.
    int convertersCreated() const { return created_; }

private:
    struct Resampler;
    AudioFormat target_;
    std::unique_ptr<Resampler> converter_;
    int created_ = 0;
};

}  // namespace sorane

#pragma once

#include "core/buffer_stream.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace sorane {

struct AudioFormat {
    double sampleRate = 0;
    int channels = 0;
    bool operator==(const AudioFormat&) const = default;
};

// Float32 samples in the capture device's own format, one plane per channel.
struct AudioBuffer {
    AudioFormat format;
    std::uint32_t frames = 0;
    std::vector<float> samples;  // channel c occupies [c * frames, (c + 1) * frames)

    const float* channel(int c) const { return samples.data() + static_cast<std::size_t>(c) * frames; }
    float* channel(int c) { return samples.data() + static_cast<std::size_t>(c) * frames; }
    static AudioBuffer make(AudioFormat format, std::uint32_t frames) {
        return {format, frames, std::vector<float>(static_cast<std::size_t>(format.channels) * frames)};
    }
};

using AudioBufferStream = BufferStream<AudioBuffer>;
using AudioStreamPtr = std::shared_ptr<AudioBufferStream>;

}  // namespace sorane

#include "audio/audio_converter.h"

#include <soxr.h>

#include <cmath>
#include <limits>

namespace sorane {

// The conversion state for one input format; convert compares input with each new buffer to see
// whether this state still fits. It owns the soxr handle.
struct AudioConverter::Resampler {
    AudioFormat input;
    soxr_t soxr = nullptr;  // none when the rates agree: only the channels are mapped
    ~Resampler() {
        if (soxr) soxr_delete(soxr);
    }
};

namespace {

bool isUsable(const AudioFormat& format) {
    return std::isfinite(format.sampleRate) && format.sampleRate > 0 && format.channels > 0;
}

// Mono targets get the mean of all channels; otherwise channel c takes input channel c, or the
// last one when the input has fewer.
std::vector<float> mapChannels(const AudioBuffer& buffer, int channels) {
    const std::size_t frames = buffer.frames;
    std::vector<float> out(static_cast<std::size_t>(channels) * frames);
    if (channels == 1 && buffer.format.channels > 1) {
        // Scaling each channel before summing gives the mean: stereo samples 0.5 and 0.1 become
        // 0.25 + 0.05 = 0.3.
        const float scale = 1.0f / static_cast<float>(buffer.format.channels);
        for (int c = 0; c < buffer.format.channels; ++c) {
            const float* in = buffer.channel(c);
            for (std::size_t i = 0; i < frames; ++i) out[i] += in[i] * scale;
        }
        return out;
    }
    for (int c = 0; c < channels; ++c) {
        // From stereo to four channels, outputs 0 and 1 take their own inputs and outputs 2 and 3
        // repeat input 1.
        const float* in = buffer.channel(std::min(c, buffer.format.channels - 1));
        std::copy(in, in + frames, out.begin() + static_cast<std::ptrdiff_t>(c * frames));
    }
    return out;
}

// Runs soxr into a buffer of `capacity` frames; input null means end of input.
std::optional<AudioBuffer> runSoxr(soxr_t soxr, const AudioFormat& target, const float* planes,
                                   std::size_t inFrames, std::uint32_t capacity) {
    const int channels = target.channels;
    std::vector<float> out(static_cast<std::size_t>(channels) * capacity);
    std::vector<const void*> in(static_cast<std::size_t>(channels));
    std::vector<void*> outPlanes(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c) {
        if (planes) in[static_cast<std::size_t>(c)] = planes + static_cast<std::size_t>(c) * inFrames;
        // Output planes start capacity frames apart, not produced frames apart, which is why the
        // result is copied out channel by channel below.
        outPlanes[static_cast<std::size_t>(c)] = out.data() + static_cast<std::size_t>(c) * capacity;
    }
    std::size_t used = 0;
    std::size_t produced = 0;
    const soxr_error_t error = soxr_process(soxr, planes ? in.data() : nullptr, planes ? inFrames : 0, &used,
                                            outPlanes.data(), capacity, &produced);
    // Producing nothing is normal while soxr is still filling its filter; those samples come out
    // with a later call or the flush.
    if (error || produced == 0) return std::nullopt;
    AudioBuffer result = AudioBuffer::make(target, static_cast<std::uint32_t>(produced));
    for (int c = 0; c < channels; ++c) {
        const float* from = out.data() + static_cast<std::size_t>(c) * capacity;
        std::copy(from, from + produced, result.channel(c));
    }
    return result;
}

// Both buffers must share a format, since the result takes its format and channel count from
// first. convert meets this by joining only buffers in the target format.
AudioBuffer concatenated(const AudioBuffer& first, const AudioBuffer& second) {
    AudioBuffer both = AudioBuffer::make(first.format, first.frames + second.frames);
    for (int c = 0; c < both.format.channels; ++c) {
        std::copy(first.channel(c), first.channel(c) + first.frames, both.channel(c));
        std::copy(second.channel(c), second.channel(c) + second.frames, both.channel(c) + first.frames);
    }
    return both;
}

}  // namespace

AudioConverter::AudioConverter(AudioFormat target) : target_(target) {}
AudioConverter::~AudioConverter() = default;

std::uint32_t AudioConverter::outputCapacity(std::uint32_t frames, double inputRate, double targetRate) {
    // 4800 frames from 48000 to 16000 Hz give 1600 + 32 = 1632; the extra frames leave room for
    // output held over from earlier calls.
    const double scaled = std::ceil(static_cast<double>(frames) * targetRate / inputRate) + 32;
    // The negated comparison also catches NaN, and the upper limit keeps the cast in range. Zero
    // can serve as the refusal because an accepted result is at least 32.
    if (!(scaled >= 0) || scaled > std::numeric_limits<std::uint32_t>::max() / 2) return 0;
    return static_cast<std::uint32_t>(scaled);
}

std::optional<AudioBuffer> AudioConverter::convert(const AudioBuffer& buffer) {
    // Nothing in it, whatever its format: no output, and the resampler stays as it is (soxr
    // would take an empty input for the end of the stream).
    if (buffer.frames == 0) return std::nullopt;
    const bool passesAsItIs = buffer.format == target_;
    if (!passesAsItIs) {
        if (!isUsable(buffer.format) || !isUsable(target_)) return std::nullopt;
        if (buffer.samples.size() < static_cast<std::size_t>(buffer.format.channels) * buffer.frames) return std::nullopt;
    }

    // The old format's resampler still holds the end of its part of the stream: it goes first.
    std::optional<AudioBuffer> held;
    if (converter_ && converter_->input != buffer.format) held = flush();
    auto withHeld = [&held](std::optional<AudioBuffer> converted) -> std::optional<AudioBuffer> {
        if (!held) return converted;
        if (converted) held = concatenated(*held, *converted);
        return held;
    };
    if (passesAsItIs) return withHeld(buffer);

    if (!converter_) {
        auto fresh = std::make_unique<Resampler>();
        fresh->input = buffer.format;
        if (buffer.format.sampleRate != target_.sampleRate) {
            // Float planes in and out; soxr trims its own filter delay, so no priming frames lead the output.
            const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
            const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
            soxr_error_t error = nullptr;
            fresh->soxr = soxr_create(buffer.format.sampleRate, target_.sampleRate,
                                      static_cast<unsigned>(target_.channels), &error, &io, &quality, nullptr);
            if (error || !fresh->soxr) return withHeld(std::nullopt);
        }
        ++created_;
        converter_ = std::move(fresh);
    }

    const std::uint32_t capacity = outputCapacity(buffer.frames, buffer.format.sampleRate, target_.sampleRate);
    if (capacity == 0) return withHeld(std::nullopt);
    const std::vector<float> mapped = mapChannels(buffer, target_.channels);
    if (!converter_->soxr) return withHeld(AudioBuffer{target_, buffer.frames, mapped});
    return withHeld(runSoxr(converter_->soxr, target_, mapped.data(), buffer.frames, capacity));
}

// Ends the current stream. The converter is dropped on both paths, as soxr takes no more input
// once its end has been signalled; the next convert starts afresh. Without a soxr handle nothing
// is held back, so there is no tail.
std::optional<AudioBuffer> AudioConverter::flush() {
    if (!converter_ || !converter_->soxr) {
        converter_.reset();
        return std::nullopt;
    }
    // The held-back tail is at most the filter's length; the delay bounds it.
    const double delay = soxr_delay(converter_->soxr);
    // soxr_delay counts output frames: a delay of 100.2 gives 101 + 64 = 165.
    const auto capacity = static_cast<std::uint32_t>(std::ceil(std::max(delay, 0.0))) + 64;
    auto tail = runSoxr(converter_->soxr, target_, nullptr, 0, capacity);
    converter_.reset();
    return tail;
}

}  // namespace sorane

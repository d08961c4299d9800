/*
 * Feeds generated tones through AudioConverter and checks the frames, format and samples that come
 * out, and how many resamplers it made on the way. A stream goes in as a series of convert calls,
 * any of which may return nothing, and flush then hands over what the resampler still holds. Frame
 * counts are therefore summed over all parts plus the tail, and compared with input frames ×
 * target rate / input rate.
 */
#include "audio/audio_converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace sorane;

namespace {

// Every channel gets the same tone with amplitude 0.5, so a mix to mono by averaging keeps its
// level. offset is the position of the first frame in the whole stream: passing b * 1024 for
// buffer b makes consecutive buffers continue the wave without a jump in phase.
AudioBuffer sine(AudioFormat format, std::uint32_t frames, double hz, std::uint32_t offset = 0) {
    AudioBuffer buffer = AudioBuffer::make(format, frames);
    for (int c = 0; c < format.channels; ++c)
        for (std::uint32_t i = 0; i < frames; ++i)
            buffer.channel(c)[i] =
                static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hz * (offset + i) / format.sampleRate));
    return buffer;
}

}  // namespace

// A stream cut into buffers of any size comes out whole: every input frame is in the output,
// at the target rate, once the converter is flushed.
TEST(AudioConverter, EveryFrameOfAStreamComesOutAtTheTargetRate) {
    const AudioFormat target{16000, 1};
    for (const double rate : {8000.0, 11025.0, 16000.0, 22050.0, 44100.0, 48000.0, 96000.0}) {
        for (const int channels : {1, 2}) {
            // The sizes run from a single frame, where at 96000 Hz six calls are needed for one
            // output frame, to 48000, which exceeds the longest total (28813 frames) and so sends
            // the stream in one call.
            for (const std::uint32_t size : {1u, 7u, 160u, 1023u, 1024u, 4096u, 48000u}) {
                const AudioFormat input{rate, channels};
                // At 48000 Hz this is 14413 frames: fourteen buffers of 1024 and a last one of 77,
                // so the end of the stream does not fall on a full buffer.
                const std::uint32_t total = static_cast<std::uint32_t>(rate * 0.3) + 13;
                AudioConverter converter(target);
                std::uint64_t out = 0;
                for (std::uint32_t at = 0; at < total; at += size)
                    if (const auto part = converter.convert(sine(input, std::min(size, total - at), 440, at))) {
                        ASSERT_EQ(part->format, target);
                        out += part->frames;
                    }
                if (const auto tail = converter.flush()) out += tail->frames;
                // For the 14413 frames at 48000 Hz this gives 4804.33, which no whole number of
                // frames can meet; hence the tolerance of one frame.
                const double expected = total * target.sampleRate / rate;
                EXPECT_NEAR(static_cast<double>(out), expected, 1.0) << total << " frames at " << rate << " Hz, "
                                                                      << channels << " channels, in buffers of " << size;
            }
        }
    }
}

// The resampler of the old format still holds the end of its part of the stream; it comes out
// ahead of the new format's first output.
TEST(AudioConverter, AFormatChangeMidStreamLosesNothing) {
    const AudioFormat target{16000, 1};
    AudioConverter converter(target);
    double expected = 0;
    std::uint64_t out = 0;
    for (const AudioFormat input : {AudioFormat{48000, 2}, AudioFormat{44100, 1}, AudioFormat{16000, 1}, AudioFormat{22050, 1}}) {
        for (std::uint32_t b = 0; b < 10; ++b)
            if (const auto part = converter.convert(sine(input, 1024, 440, b * 1024))) out += part->frames;
        // The four parts add about 3413.3, 3715.2, 10240 and 7430.4 frames, 24798.9 in all. Three
        // of them are resampled and may each round at their end, which the tolerance of 3 allows
        // for.
        expected += 10 * 1024 * target.sampleRate / input.sampleRate;
    }
    if (const auto tail = converter.flush()) out += tail->frames;
    EXPECT_NEAR(static_cast<double>(out), expected, 3.0);
}

TEST(AudioConverter, InputInTheTargetFormatPassesUnchanged) {
    AudioConverter converter({16000, 1});
    const AudioBuffer input = sine({16000, 1}, 1024, 440);
    const auto output = converter.convert(input);
    ASSERT_TRUE(output);
    EXPECT_EQ(output->format, input.format);
    EXPECT_EQ(output->samples, input.samples);
    // Matching input must not even create a resampler, as the exact comparison of samples above
    // also demands.
    EXPECT_EQ(converter.convertersCreated(), 0);
}

// The resampled signal keeps its timing: no priming frames lead the output, and the buffers of
// one stream join without a gap, so the output matches the same tone sampled at the target rate.
TEST(AudioConverter, ResamplesAStreamWithoutDelayAndReusesTheConverter) {
    AudioConverter converter({16000, 1});
    std::vector<float> out;
    for (std::uint32_t b = 0; b < 20; ++b) {
        const auto part = converter.convert(sine({48000, 2}, 1024, 440, b * 1024));
        if (!part) continue;
        EXPECT_EQ(part->format, (AudioFormat{16000, 1}));
        EXPECT_LE(part->frames, AudioConverter::outputCapacity(1024, 48000, 16000));
        out.insert(out.end(), part->samples.begin(), part->samples.end());
    }
    EXPECT_EQ(converter.convertersCreated(), 1);
    if (const auto tail = converter.flush()) out.insert(out.end(), tail->samples.begin(), tail->samples.end());

    // 20480 input frames at a third of the rate: about 6826.7.
    const double expectedFrames = 20.0 * 1024 / 3;
    EXPECT_NEAR(static_cast<double>(out.size()), expectedFrames, 2.0);
    double worst = 0;
    // The first and last 200 output frames are left out, as the resampler has no signal beyond the
    // ends of the stream there. Writing n + 200 < size avoids the unsigned wrap that size - 200
    // would have on a short output.
    for (std::size_t n = 200; n + 200 < out.size(); ++n)
        worst = std::max(worst, std::abs(out[n] - 0.5 * std::sin(2 * std::numbers::pi * 440 * n / 16000.0)));
    // The tone changes by up to 0.086 from one output frame to the next (0.5 × 2π × 440 / 16000),
    // so a delay of a single frame would already exceed this limit.
    EXPECT_LT(worst, 0.01);
}

TEST(AudioConverter, ANewInputFormatGetsANewConverter) {
    AudioConverter converter({16000, 1});
    converter.convert(sine({48000, 1}, 1024, 440));
    converter.convert(sine({48000, 1}, 1024, 440));
    EXPECT_EQ(converter.convertersCreated(), 1);
    converter.convert(sine({44100, 1}, 1024, 440));
    EXPECT_EQ(converter.convertersCreated(), 2);
    // Only the channel count differs from the previous call, and that alone counts as a new
    // format.
    converter.convert(sine({44100, 2}, 1024, 440));
    EXPECT_EQ(converter.convertersCreated(), 3);
}

TEST(AudioConverter, StereoAtTheTargetRateIsMixedToMono) {
    AudioConverter converter({16000, 1});
    AudioBuffer input = AudioBuffer::make({16000, 2}, 4);
    for (std::uint32_t i = 0; i < 4; ++i) {
        input.channel(0)[i] = 0.5f;
        input.channel(1)[i] = -0.25f;
    }
    const auto output = converter.convert(input);
    ASSERT_TRUE(output);
    // The channels are averaged, not summed: (0.5 - 0.25) / 2 = 0.125. These values are exact in
    // binary floating point, so the samples can be compared for equality.
    EXPECT_EQ(output->samples, std::vector<float>(4, 0.125f));
}

TEST(AudioConverter, UnusableInputGivesNothing) {
    AudioConverter converter({16000, 1});
    const AudioBuffer zeroRate = AudioBuffer::make({0, 1}, 1024);
    const AudioBuffer noChannels{{48000, 0}, 1024, {}};
    // The buffer claims 1024 frames but holds 10 samples; converting it by its frame count would
    // read past the end of the vector.
    const AudioBuffer shortSamples{{48000, 1}, 1024, std::vector<float>(10)};
    for (const AudioBuffer* input : {&zeroRate, &noChannels, &shortSamples}) EXPECT_FALSE(converter.convert(*input));
    EXPECT_FALSE(converter.convert(AudioBuffer::make({48000, 1}, 0)));
}

// An empty buffer gives nothing whatever the conversion needs (nothing, only the channels
// mapped, the rate, both), also between buffers of sound, and leaves the resampler as it was.
TEST(AudioConverter, AZeroFrameBufferConvertsToNothing) {
    for (const AudioFormat input : {AudioFormat{16000, 1}, AudioFormat{16000, 2}, AudioFormat{48000, 1}, AudioFormat{48000, 2}}) {
        SCOPED_TRACE(testing::Message() << input.sampleRate << " Hz, " << input.channels << " channels");
        AudioConverter converter({16000, 1});
        EXPECT_FALSE(converter.convert(AudioBuffer::make(input, 0)));
        std::uint64_t out = 0;
        for (int b = 0; b < 4; ++b) {
            if (const auto part = converter.convert(sine(input, 1024, 440, b * 1024))) out += part->frames;
            EXPECT_FALSE(converter.convert(AudioBuffer::make(input, 0)));
            // Were the empty buffer's format taken over, the next sound buffer would need another
            // resampler and the count below would go past 1.
            EXPECT_FALSE(converter.convert(AudioBuffer::make({44100, 2}, 0))) << "no new format either";
        }
        if (const auto tail = converter.flush()) out += tail->frames;
        // An upper bound rather than an exact count, since the 16000 Hz mono case creates none.
        EXPECT_LE(converter.convertersCreated(), 1);
        // 4096 frames are expected from 16000 Hz input and about 1365.3 from 48000 Hz.
        EXPECT_NEAR(static_cast<double>(out), 4 * 1024 * 16000 / input.sampleRate, 1.0);
    }
}

#include "audio/audio_converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace sorane;

namespace {

AudioBuffer sine(AudioFormat format, std::uint32_t frames, double hz, std::uint32_t offset = 0) {
    AudioBuffer buffer = AudioBuffer::make(format, frames);
    for (int c = 0; c < format.channels; ++c)
        for (std::uint32_t i = 0; i < frames; ++i)
            buffer.channel(c)[i] =
                static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hz * (offset + i) / format.sampleRate));
    return buffer;
}

}  // namespace

TEST(AudioConverter, OutputCapacityIsTheRateRatioPlusHeadroom) {
    struct Case {
        std::uint32_t frames;
        double from, to;
        std::uint32_t capacity;
    };
    for (const Case& c : {Case{1024, 48000, 16000, 374}, Case{1024, 44100, 16000, 404}, Case{1, 48000, 16000, 33},
                          Case{0, 48000, 16000, 32}, Case{480, 8000, 16000, 992}}) {
        EXPECT_EQ(AudioConverter::outputCapacity(c.frames, c.from, c.to), c.capacity) << c.frames << " at " << c.from;
    }
}

TEST(AudioConverter, InputInTheTargetFormatPassesUnchanged) {
    AudioConverter converter({16000, 1});
    const AudioBuffer input = sine({16000, 1}, 1024, 440);
    const auto output = converter.convert(input);
    ASSERT_TRUE(output);
    EXPECT_EQ(output->format, input.format);
    EXPECT_EQ(output->samples, input.samples);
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

    const double expectedFrames = 20.0 * 1024 / 3;
    EXPECT_NEAR(static_cast<double>(out.size()), expectedFrames, 2.0);
    double worst = 0;
    for (std::size_t n = 200; n + 200 < out.size(); ++n)
        worst = std::max(worst, std::abs(out[n] - 0.5 * std::sin(2 * std::numbers::pi * 440 * n / 16000.0)));
    EXPECT_LT(worst, 0.01);
}

TEST(AudioConverter, ANewInputFormatGetsANewConverter) {
    AudioConverter converter({16000, 1});
    converter.convert(sine({48000, 1}, 1024, 440));
    converter.convert(sine({48000, 1}, 1024, 440));
    EXPECT_EQ(converter.convertersCreated(), 1);
    converter.convert(sine({44100, 1}, 1024, 440));
    EXPECT_EQ(converter.convertersCreated(), 2);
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
    EXPECT_EQ(output->samples, std::vector<float>(4, 0.125f));
}

TEST(AudioConverter, UnusableInputGivesNothing) {
    AudioConverter converter({16000, 1});
    const AudioBuffer zeroRate = AudioBuffer::make({0, 1}, 1024);
    const AudioBuffer noChannels{{48000, 0}, 1024, {}};
    const AudioBuffer shortSamples{{48000, 1}, 1024, std::vector<float>(10)};
    for (const AudioBuffer* input : {&zeroRate, &noChannels, &shortSamples}) EXPECT_FALSE(converter.convert(*input));
    EXPECT_FALSE(converter.convert(AudioBuffer::make({48000, 1}, 0)));
}

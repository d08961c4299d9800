/*
 * Runs the microphone capture against fake devices and a hand-driven clock, so that each buffer is
 * delivered by the test itself. The fake keeps a journal in which engine calls carry the engine's
 * number, such as 1:installTap, and the tests compare whole journals because the order of calls is
 * part of what they check. A start makes a new engine, taps it and starts it; buffers passed to
 * the tap set the level and voice time and are put on the stream; a stop or a new start takes the
 * engine down and ends the stream.
 */
#include "audio/mic_capture.h"
#include "fakes/fake_audio_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace sorane {
namespace {

using testing::FakeAudioDevices;

AudioBuffer filled(AudioFormat format, std::uint32_t frames, std::vector<float> perChannel) {
    AudioBuffer buffer = AudioBuffer::make(format, frames);
    for (int c = 0; c < format.channels; ++c) std::fill_n(buffer.channel(c), frames, perChannel.at(c));
    return buffer;
}

std::vector<AudioBuffer> drain(const AudioStreamPtr& stream) {
    // Waits for nothing, so it also works on a stream that is still open: buffers delivered so far
    // come out and the loop ends at the first timeout.
    std::vector<AudioBuffer> out;
    std::optional<AudioBuffer> buffer;
    while (stream->next(std::chrono::milliseconds(0), buffer) == AudioBufferStream::Wait::value) out.push_back(*buffer);
    return out;
}

class MicCaptureTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeAudioDevices> devices = std::make_shared<FakeAudioDevices>();
    // Stands still until a test adds to it, which is why voice times can be compared for equality.
    // The capture reads it through the lambda each time, so changes after construction count.
    TimePoint now = TimePoint{} + std::chrono::hours(1000);
    // Declared last because it uses the two members above, so they are built before it and
    // destroyed after it.
    MicCapture mic{devices, [this] { return now; }};

    QString startFailure() {
        try {
            mic.start();
        } catch (const VoiceInputError& error) {
            return error.description();
        }
        return {};
    }
};

TEST_F(MicCaptureTest, RefusedPermissionFailsBeforeAnyEngineExists) {
    devices->status = MicAuthorization::denied;
    EXPECT_EQ(startFailure(), "マイクが許可されていません。設定の「マイク」から許可してください");
    EXPECT_EQ(devices->journal, QStringList{"authorizationStatus"});
    EXPECT_EQ(devices->enginesMade, 0);
    EXPECT_FALSE(mic.isCapturing());
    // Restricted is a desktop without server or source: the engine looks, and finds it or
    // says the microphone is missing. Not yet asked goes on, as authorized does.
    for (MicAuthorization status : {MicAuthorization::restricted, MicAuthorization::notDetermined}) {
        devices->status = status;
        EXPECT_TRUE(mic.start());
        EXPECT_TRUE(mic.isCapturing());
        mic.stop();
    }
    devices->status = MicAuthorization::restricted;
    devices->format = {0, 0};
    EXPECT_EQ(startFailure(), "マイクが見つかりません");
}

TEST_F(MicCaptureTest, InputWithoutUsableFormatIsNoMicrophone) {
    // Comparing NaN with 0 gives false for <= and > alike, so a check for rate <= 0 would let it
    // through.
    const AudioFormat unusable[] = {
        {0, 1}, {48000, 0}, {-44100, 2}, {std::numeric_limits<double>::quiet_NaN(), 1}, {16000, -1}};
    for (AudioFormat format : unusable) {
        SCOPED_TRACE(QStringLiteral("%1 Hz, %2 channels").arg(format.sampleRate).arg(format.channels).toStdString());
        devices->format = format;
        devices->journal.clear();
        EXPECT_EQ(startFailure(), "マイクが見つかりません");
        // enginesMade is also the number of the newest engine, since each failing start makes one.
        // No installTap appears: the format is judged before the engine is tapped.
        EXPECT_EQ(devices->journal, (QStringList{"authorizationStatus", QStringLiteral("%1:make").arg(devices->enginesMade),
                                                 QStringLiteral("%1:inputFormat").arg(devices->enginesMade),
                                                 QStringLiteral("%1:destroy").arg(devices->enginesMade)}));
        EXPECT_EQ(devices->enginesAlive, 0);
        EXPECT_FALSE(mic.isCapturing());
    }
}

TEST_F(MicCaptureTest, EngineThatCannotStartLeavesNoTapAndAFinishedStream) {
    devices->startFailure = QStringLiteral("Device or resource busy");
    devices->journal.clear();
    EXPECT_EQ(startFailure(), "マイクを開けません(Device or resource busy)");
    // The tap goes in before the start, so a failed start has to take it out again. No stop is
    // expected for an engine that never ran.
    EXPECT_EQ(devices->journal, (QStringList{"authorizationStatus", "1:make", "1:inputFormat", "1:installTap", "1:start",
                                             "1:removeTap", "1:destroy"}));
    EXPECT_EQ(devices->enginesAlive, 0);
    EXPECT_FALSE(mic.isCapturing());
    EXPECT_EQ(mic.level(), 0);
}

TEST_F(MicCaptureTest, StartTapsTheInputInItsOwnFormat) {
    devices->format = {44100, 2};
    AudioStreamPtr stream = mic.start();
    ASSERT_TRUE(stream);
    EXPECT_EQ(devices->journal, (QStringList{"authorizationStatus", "1:make", "1:inputFormat", "1:installTap", "1:start"}));
    EXPECT_EQ(devices->current->tapFrames(), 1024u);
    EXPECT_EQ(devices->current->tapFormat(), (AudioFormat{44100, 2}));
    EXPECT_FALSE(stream->isFinished());
}

TEST_F(MicCaptureTest, LevelAndVoiceFollowEachBuffer) {
    const AudioFormat mono{16000, 1};
    struct Case {
        const char* name;
        float sample;
        float level;
        bool voice;
    };
    const Case cases[] = {
        {"silence", 0.0f, 0.0f, false},
        {"just under the threshold", 0.0199f, 0.0199f, false},
        {"exactly the threshold", 0.02f, 0.02f, true},
        {"negative samples count by their square", -0.02f, 0.02f, true},
        {"loud", 0.5f, 0.5f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioStreamPtr stream = mic.start();
        ASSERT_FALSE(mic.lastVoice());
        // Moves the clock after the start, so a voice time taken at the start instead of at the
        // buffer would be noticed.
        now += std::chrono::seconds(3);
        ASSERT_TRUE(devices->current->deliver(filled(mono, 1024, {c.sample})));
        EXPECT_EQ(mic.level(), c.level);
        EXPECT_EQ(mic.lastVoice(), c.voice ? std::optional(now) : std::nullopt);
        EXPECT_EQ(drain(stream).size(), 1u);
    }
}

TEST_F(MicCaptureTest, SilenceKeepsTheLastVoiceTime) {
    const AudioFormat mono{16000, 1};
    mic.start();
    devices->current->deliver(filled(mono, 1024, {0.3f}));
    // A copy of the time, since now moves on: the silent buffer ten seconds later lowers the level
    // but must not count as voice.
    const TimePoint heard = now;
    now += std::chrono::seconds(10);
    devices->current->deliver(filled(mono, 1024, {0.0f}));
    EXPECT_EQ(mic.level(), 0);
    EXPECT_EQ(mic.lastVoice(), heard);
}

TEST_F(MicCaptureTest, RootMeanSquareOverAnUnevenBuffer) {
    AudioBuffer buffer = AudioBuffer::make({16000, 1}, 3);
    buffer.samples = {0.3f, -0.4f, 0.0f};
    // The squares are averaged over all 3 frames, silent one included: sqrt(0.25 / 3) is about
    // 0.289.
    EXPECT_FLOAT_EQ(MicCapture::channelZeroLevel(buffer), std::sqrt((0.09f + 0.16f) / 3));
}

TEST_F(MicCaptureTest, StereoIsMeasuredOnChannelZeroAndYieldedWhole) {
    const AudioFormat stereo{48000, 2};
    devices->format = stereo;
    AudioStreamPtr stream = mic.start();
    devices->current->deliver(filled(stereo, 1024, {0.0f, 0.8f}));
    EXPECT_EQ(mic.level(), 0);
    EXPECT_FALSE(mic.lastVoice());
    devices->current->deliver(filled(stereo, 1024, {0.25f, 0.0f}));
    EXPECT_EQ(mic.level(), 0.25f);
    EXPECT_EQ(mic.lastVoice(), now);

    std::vector<AudioBuffer> yielded = drain(stream);
    ASSERT_EQ(yielded.size(), 2u);
    EXPECT_EQ(yielded[0].format, stereo);
    EXPECT_EQ(yielded[0].frames, 1024u);
    EXPECT_EQ(yielded[0].channel(0)[1023], 0.0f);
    EXPECT_EQ(yielded[0].channel(1)[0], 0.8f);
    EXPECT_EQ(yielded[0].channel(1)[1023], 0.8f);
    EXPECT_EQ(yielded[1].channel(0)[0], 0.25f);
}

TEST_F(MicCaptureTest, YieldsCopiesBecauseTheEngineReusesItsBuffer) {
    AudioStreamPtr stream = mic.start();
    AudioBuffer reused = filled({48000, 1}, 1024, {0.1f});
    devices->current->deliver(reused);
    std::fill(reused.samples.begin(), reused.samples.end(), 0.7f);
    devices->current->deliver(reused);
    std::vector<AudioBuffer> yielded = drain(stream);
    ASSERT_EQ(yielded.size(), 2u);
    EXPECT_EQ(yielded[0].samples[0], 0.1f);
    EXPECT_EQ(yielded[1].samples[0], 0.7f);
}

TEST_F(MicCaptureTest, BufferWithoutItsSamplesIsDroppedAndAnEmptyOneIsNotMeasured) {
    AudioStreamPtr stream = mic.start();
    devices->current->deliver(filled({48000, 1}, 1024, {0.5f}));
    AudioBuffer truncated = filled({48000, 2}, 1024, {0.9f, 0.9f});
    // 1024 stereo frames need 2048 samples, so with 1500 channel 1 cannot be read in full. The
    // buffer is neither measured nor yielded, and 0.9 never becomes the level.
    truncated.samples.resize(1500);
    devices->current->deliver(truncated);
    EXPECT_EQ(mic.level(), 0.5f);
    // Zero frames leave nothing to average over, so the earlier level of 0.5 stays, but the buffer
    // still goes onto the stream.
    devices->current->deliver(AudioBuffer::make({48000, 1}, 0));
    EXPECT_EQ(mic.level(), 0.5f);
    std::vector<AudioBuffer> yielded = drain(stream);
    ASSERT_EQ(yielded.size(), 2u);
    EXPECT_EQ(yielded[1].frames, 0u);
}

TEST_F(MicCaptureTest, StreamKeepsEveryBufferForASlowReader) {
    AudioStreamPtr stream = mic.start();
    for (int i = 0; i < 3000; ++i) {
        AudioBuffer buffer = AudioBuffer::make({16000, 1}, 1024);
        // The first sample carries the buffer's number, which a float holds exactly up to 3000, so
        // a lost or swapped buffer breaks the count.
        buffer.samples[0] = float(i);
        devices->current->deliver(buffer);
    }
    // Has to come before the loop below: next() without a time limit waits for a buffer or the
    // end, and only the stop brings the end.
    mic.stop();
    int expected = 0;
    while (std::optional<AudioBuffer> buffer = stream->next()) EXPECT_EQ(buffer->samples[0], float(expected++));
    EXPECT_EQ(expected, 3000);
}

TEST_F(MicCaptureTest, StartWhileCapturingEndsTheFirstStream) {
    AudioStreamPtr first = mic.start();
    devices->current->deliver(filled({48000, 1}, 1024, {0.5f}));
    ASSERT_TRUE(mic.lastVoice());
    devices->journal.clear();

    AudioStreamPtr second = mic.start();
    // Permission is asked before the old engine is touched. The first engine is then fully gone
    // before the second is made, so the two do not hold the device together.
    EXPECT_EQ(devices->journal, (QStringList{"authorizationStatus", "1:stop", "1:removeTap", "1:destroy", "2:make",
                                             "2:inputFormat", "2:installTap", "2:start"}));
    EXPECT_NE(first, second);
    EXPECT_EQ(drain(first).size(), 1u);
    EXPECT_TRUE(first->isFinished());
    EXPECT_FALSE(second->isFinished());
    EXPECT_FALSE(mic.lastVoice());
    EXPECT_EQ(mic.level(), 0);
    EXPECT_EQ(devices->enginesAlive, 1);
}

// What the engine still held when told to stop (the last, short buffer) is part of the dictation.
TEST_F(MicCaptureTest, StopHandsOnTheLastShortBufferBeforeTheStreamEnds) {
    AudioStreamPtr stream = mic.start();
    devices->current->deliver(filled({48000, 1}, 1024, {0.25f}));
    // Handed over while the engine is being stopped. It can arrive only if the tap and the stream
    // are still in place then, so the stream must be finished after the engine.
    devices->current->heldAtStop = filled({48000, 1}, 300, {0.5f});
    mic.stop();
    const auto buffers = drain(stream);
    ASSERT_EQ(buffers.size(), 2u);
    EXPECT_EQ(buffers[0].frames, 1024u);
    EXPECT_EQ(buffers[1].frames, 300u);
    EXPECT_EQ(buffers[1].samples[0], 0.5f);
    EXPECT_TRUE(stream->isFinished());
}

TEST_F(MicCaptureTest, StopEndsTheStreamAndKeepsTheVoiceTime) {
    AudioStreamPtr stream = mic.start();
    devices->current->deliver(filled({48000, 1}, 1024, {0.5f}));
    devices->journal.clear();
    mic.stop();
    EXPECT_EQ(devices->journal, (QStringList{"1:stop", "1:removeTap", "1:destroy"}));
    EXPECT_TRUE(stream->isFinished());
    EXPECT_EQ(mic.level(), 0);
    EXPECT_EQ(mic.lastVoice(), now);
    EXPECT_FALSE(mic.isCapturing());

    devices->journal.clear();
    mic.stop();
    EXPECT_TRUE(devices->journal.isEmpty());
    EXPECT_EQ(mic.level(), 0);
    EXPECT_EQ(mic.lastVoice(), now);
}

TEST_F(MicCaptureTest, InputThatEndsByItselfEndsTheStream) {
    QStringList reasons;
    mic.setEndedHandler([&](const QString& reason) { reasons << reason; });
    AudioStreamPtr stream = mic.start();
    devices->current->deliver(filled({48000, 1}, 1024, {0.5f}));
    ASSERT_TRUE(devices->current->end(QStringLiteral("source gone")));
    EXPECT_EQ(reasons, QStringList{QStringLiteral("source gone")});
    EXPECT_EQ(mic.level(), 0);
    // The buffer delivered before the end stays readable: finishing a stream does not empty it.
    EXPECT_EQ(drain(stream).size(), 1u);
    EXPECT_TRUE(stream->isFinished());
    // The capture stays open until the controller stops it, as after any other end.
    EXPECT_TRUE(mic.isCapturing());
    mic.stop();
    EXPECT_EQ(devices->enginesAlive, 0);
}

}  // namespace
}  // namespace sorane

/*
 * Makes the audio the transcription tests feed in: synthesized speech, silence, and streams that
 * are already finished. Captured audio is imitated by converting the whole recording first and
 * cutting it up afterwards, so buffer borders fall where the frame count puts them and not where
 * the converter happened to split its output.
 */
#include "speech_fixtures.h"

#include "fakes/speech_audio.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cstring>

namespace sorane::testing {

std::optional<AudioBuffer> synthesize(const QString& text, const QString& dir) {
    auto speech = synthesizeSpeech(text, dir);
    if (!speech || speech->rate <= 0) return std::nullopt;
    return toAudioBuffer(*speech);
}

std::vector<AudioBuffer> asCapture(const AudioBuffer& audio, AudioFormat format, std::uint32_t frames) {
    AudioConverter converter(format);
    AudioBuffer whole = AudioBuffer::make(format, 0);
    const auto append = [&](const std::optional<AudioBuffer>& part) {
        if (!part) return;
        // Samples are stored channel after channel, so a longer buffer moves where each later
        // channel begins. Joining 2 and 3 stereo frames puts channel 1 at index 5 and its new part
        // at 7.
        std::vector<float> merged(static_cast<std::size_t>(format.channels) * (whole.frames + part->frames));
        for (int c = 0; c < format.channels; ++c) {
            std::copy(whole.channel(c), whole.channel(c) + whole.frames, merged.begin() + c * (whole.frames + part->frames));
            std::copy(part->channel(c), part->channel(c) + part->frames,
                      merged.begin() + c * (whole.frames + part->frames) + whole.frames);
        }
        whole.frames += part->frames;
        whole.samples = std::move(merged);
    };
    append(converter.convert(audio));
    // The converter may hold back frames until it is flushed.
    append(converter.flush());
    std::vector<AudioBuffer> buffers;
    for (std::uint32_t start = 0; start < whole.frames; start += frames) {
        // 2500 frames cut by 1024 give 1024, 1024 and 452.
        const std::uint32_t count = std::min(frames, whole.frames - start);
        AudioBuffer chunk = AudioBuffer::make(format, count);
        for (int c = 0; c < format.channels; ++c) std::copy(whole.channel(c) + start, whole.channel(c) + start + count, chunk.channel(c));
        buffers.push_back(std::move(chunk));
    }
    return buffers;
}

AudioStreamPtr endedStream(const std::vector<AudioBuffer>& buffers) {
    auto stream = std::make_shared<AudioBufferStream>();
    for (const auto& buffer : buffers) stream->yield(buffer);
    stream->finish();
    return stream;
}

AudioBuffer silence(AudioFormat format, double seconds) {
    return AudioBuffer::make(format, static_cast<std::uint32_t>(format.sampleRate * seconds));
}

}  // namespace sorane::testing

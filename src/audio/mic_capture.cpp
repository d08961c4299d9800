#include "audio/mic_capture.h"

#include <cmath>

namespace sorane {

QString micCannotOpenText(const QString& message) {
    return QStringLiteral("マイクを開けません(") + message + QStringLiteral(")");
}

MicCapture::MicCapture(std::shared_ptr<AudioDevices> devices, std::function<TimePoint()> now)
    : devices(std::move(devices)), now(std::move(now)) {}

MicCapture::~MicCapture() { stop(); }

float MicCapture::channelZeroLevel(const AudioBuffer& buffer) {
    if (buffer.frames == 0) return 0;
    // Double sums keep a constant signal's level exact, so a buffer at the threshold counts.
    double sum = 0;
    const float* samples = buffer.channel(0);
    for (std::uint32_t i = 0; i < buffer.frames; ++i) sum += double(samples[i]) * double(samples[i]);
    return static_cast<float>(std::sqrt(sum / buffer.frames));
}

AudioStreamPtr MicCapture::start() {
    // Restricted on a desktop means no server or no source: the engine finds out which and
    // says the microphone is missing.
    if (devices->authorizationStatus() == MicAuthorization::denied) throw VoiceInputError(micNotAllowedText);

    stop();

    std::unique_ptr<AudioEngine> next = devices->makeEngine();
    const AudioFormat format = next->inputFormat();
    if (!(format.sampleRate > 0) || format.channels <= 0) throw VoiceInputError(micNotFoundText);

    auto stream = std::make_shared<AudioBufferStream>();
    voice->set(std::nullopt);
    meter->set(0);

    // The tap holds the cells and the stream, never this object.
    AudioTap tap;
    tap.buffer = [meter = meter, voice = voice, stream, now = now](const AudioBuffer& delivered) {
        // A buffer that does not hold its frames for every channel is not audio: dropped.
        if (delivered.format.channels <= 0 ||
            delivered.samples.size() < std::size_t(delivered.format.channels) * delivered.frames)
            return;
        AudioBuffer copy = delivered;
        if (copy.frames > 0) {
            const float level = channelZeroLevel(copy);
            meter->set(level);
            if (level >= voiceThreshold) voice->set(now());
        }
        stream->yield(std::move(copy));
    };
    tap.ended = [meter = meter, stream, ended = ended](const QString& reason) {
        meter->set(0);
        stream->finish();
        EndedHandler handler;
        {
            std::lock_guard guard(ended->lock);
            handler = ended->handler;
        }
        if (handler) handler(reason);
    };
    next->installTap(tapFrames, format, std::move(tap));

    if (std::optional<QString> failure = next->start()) {
        next->removeTap();
        stream->finish();
        throw VoiceInputError(micCannotOpenText(*failure));
    }
    engine = std::move(next);
    continuation = stream;
    return stream;
}

void MicCapture::setEndedHandler(EndedHandler handler) {
    std::lock_guard guard(ended->lock);
    ended->handler = std::move(handler);
}

void MicCapture::stop() {
    // Stopped before the tap goes, so the audio recorded until now still reaches the stream.
    if (engine) {
        engine->stop();
        engine->removeTap();
    }
    engine.reset();
    meter->set(0);
    if (continuation) {
        continuation->finish();
        continuation.reset();
    }
}

}  // namespace sorane

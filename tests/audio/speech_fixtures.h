#pragma once

#include "audio/audio_converter.h"
#include "core/audio_buffer.h"
#include "fakes/speech_audio.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace sorane::testing {

// Speech from flite into dir; none when flite cannot run.
std::optional<AudioBuffer> synthesize(const QString& text, const QString& dir);

// The audio as the microphone would hand it over: resampled to format, in 1024-frame buffers.
std::vector<AudioBuffer> asCapture(const AudioBuffer& audio, AudioFormat format, std::uint32_t frames = 1024);

// A stream holding the buffers, already ended.
AudioStreamPtr endedStream(const std::vector<AudioBuffer>& buffers);

// Silence in the given format.
AudioBuffer silence(AudioFormat format, double seconds);

}  // namespace sorane::testing

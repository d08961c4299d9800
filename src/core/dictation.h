#pragma once

#include "core/audio_buffer.h"
#include "core/clock.h"
#include "core/enums.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <stdexcept>

namespace sorane {

// committed: the user's input method put the text into the field, with no clipboard or keystroke.
// unreachable: the focused window took it through neither the input method nor a clipboard it
// pastes from (a native Wayland window on a compositor that lends programs no clipboard).
enum class InsertResult { pasted, copiedOnly, skipped, committed, unreachable };
enum class Cue { start, stop, cancel };
// What the tap detector makes of the trigger key's presses.
enum class TapAction { tap, holdStart, holdEnd, holdCancel };

// The case name, as the log writes it.
QString caseName(InsertResult result);

// An error carrying one Japanese sentence, shown and logged as exactly that text.
class VoiceInputError : public std::runtime_error {
public:
    explicit VoiceInputError(QString description)
        : std::runtime_error(description.toStdString()), description_(std::move(description)) {}
    const QString& description() const { return description_; }

private:
    QString description_;
};

// The microphone. start() throws (in practice VoiceInputError) when capture cannot begin.
class AudioSource {
public:
    virtual ~AudioSource() = default;
    virtual AudioStreamPtr start() = 0;
    virtual void stop() = 0;
    // Loudness of the latest buffer (RMS), 0 when stopped. Any thread.
    virtual float level() const = 0;
    // When the latest buffer at or above the voice threshold arrived in this capture.
    virtual std::optional<TimePoint> lastVoice() const = 0;
    // Called on any thread when a running capture ends by itself (the input vanished or went
    // silent for good), with the reason for the log; never for a capture after its stop().
    using EndedHandler = std::function<void(const QString& reason)>;
    virtual void setEndedHandler(EndedHandler handler) { (void)handler; }
};

// The recognizer. Runs on a worker thread and blocks until the stream has ended.
// Never fails towards the caller: problems go to the service's own reporting function
// and the text is empty.
class SpeechToText {
public:
    virtual ~SpeechToText() = default;
    virtual QString transcribe(AudioStreamPtr stream, InputLanguage language) = 0;
};

// The text output. Runs on the main thread.
class TextSink {
public:
    virtual ~TextSink() = default;
    virtual QCoro::Task<InsertResult> insert(QString text) = 0;
};

}  // namespace sorane

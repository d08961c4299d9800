#pragma once

#include "core/audio_buffer.h"
#include "core/buffer_stream.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace sorane {

// How far a model's installation has come, and the user's wish to stop it. The engine calls
// report on the thread that installs; a cancelled installation ends by throwing.
struct ModelInstallProgress {
    std::function<void(qint64 doneBytes, qint64 totalBytes)> report;
    std::atomic_bool cancelled{false};
};

// One result of a recognition; only final ones are joined into the text.
struct RecognizedText {
    QString text;
    bool isFinal = true;
};
using RecognitionResults = BufferStream<RecognizedText>;

// A failure of the engine itself, in the engine's own words.
class RecognizerError : public std::runtime_error {
public:
    explicit RecognizerError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

// One dictation's pass through the engine. Results go, in order, to the stream given at start;
// finalize ends the input, delivers what is left and finishes that stream.
class Recognition {
public:
    virtual ~Recognition() = default;
    // A buffer in the format the engine chose. Throws RecognizerError.
    virtual void process(const AudioBuffer& buffer) = 0;
    // Throws RecognizerError.
    virtual void finalize() = 0;
};

// An on-device recognizer with its models. Thread-safe: a dictation runs on a worker thread
// while the screens ask about models on the main thread.
class RecognizerEngine {
public:
    virtual ~RecognizerEngine() = default;
    virtual bool isAvailable() const = 0;
    // The locale of a model for this engine that serves the language tag ("en", "zh-Hans"),
    // installed or installable; none when there is no such model.
    virtual std::optional<QString> supportedLocale(const QString& languageTag) const = 0;
    virtual bool isInstalled(const QString& locale) const = 0;
    // Installs the locale's model; does nothing when there is nothing to install.
    // Throws VoiceInputError. Runs on the calling thread's event loop.
    virtual QCoro::Task<> install(QString locale, ModelInstallProgress* progress) = 0;
    // The format the engine wants for input of the given format; none when it cannot take it.
    virtual std::optional<AudioFormat> bestAudioFormat(const QString& locale, const AudioFormat& input) const = 0;
    // Throws RecognizerError.
    virtual std::unique_ptr<Recognition> start(const QString& locale, std::shared_ptr<RecognitionResults> results) = 0;
    // Makes the installed locale ready now (a model that takes long to load), so that the first
    // dictation starts as fast as the later ones. Blocks; call it off the main thread. Throws
    // RecognizerError.
    virtual void preload(const QString& locale) { (void)locale; }
};

}  // namespace sorane

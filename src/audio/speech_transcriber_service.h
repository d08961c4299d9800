#pragma once

#include "audio/model_state.h"
#include "audio/recognizer.h"
#include "core/dictation.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>

namespace sorane {

// The controller's recognizer: turns one dictation's buffers into text on this machine. It never
// fails towards the caller; problems go to `report` and the text is empty.
class SpeechTranscriberService final : public SpeechToText {
public:
    using Report = std::function<void(const QString& text)>;
    // Waits, on the dictation's thread, for the language's model to be installed (the download
    // the screens show); answers the problem's text, or an empty text once it is there.
    using AwaitModel = std::function<QString(InputLanguage language)>;
    static constexpr std::chrono::seconds defaultWatchdog{15};

    // The engine is the process's one, made by the application model (models stay loaded across
    // dictations); the watchdog bounds the wait for the last results after the input has ended.
    // Without awaitModel a missing model is installed by the service itself.
    SpeechTranscriberService(Report report, std::shared_ptr<RecognizerEngine> engine,
                             std::chrono::nanoseconds watchdog = defaultWatchdog, AwaitModel awaitModel = {});

    // Runs on a worker thread and blocks until the stream has ended.
    QString transcribe(AudioStreamPtr stream, InputLanguage language) override;

    // Whether the language's model is on this machine.
    static QCoro::Task<bool> isModelInstalled(InputLanguage language, std::shared_ptr<RecognizerEngine> engine);
    // Installs the language's model. Throws VoiceInputError.
    static QCoro::Task<> installModel(InputLanguage language, ModelInstallProgress* progress,
                                      std::shared_ptr<RecognizerEngine> engine);

    // A report function that runs onMain on context's thread, whatever thread reports.
    static Report reportOn(QObject* context, std::function<void(const QString&)> onMain);

    // The words of the language's results are joined with this.
    static QString separator(InputLanguage language);
    static QString unavailableText(InputLanguage language);
    static QString noAudioFormatText();

private:
    Report report_;
    std::shared_ptr<RecognizerEngine> engine_;
    std::chrono::nanoseconds watchdog_;
    AwaitModel awaitModel_;
};

}  // namespace sorane

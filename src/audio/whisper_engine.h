#pragma once

#include "audio/recognizer.h"
#include "audio/speech_model_choice.h"
#include "audio/speech_model_store.h"
#include "audio/speech_segmenter.h"
#include "audio/whisper/whisper_model.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace sorane {

// One multilingual Whisper model for every language: ja, en, zh-Hans, ko and es. The model is
// loaded once and kept; each dictation cuts its audio into stretches of speech at the pauses
// and transcribes each on a worker of its own while the user goes on, so at the end of the
// input only the last stretch is left. Audio without speech gives no text at all.
class WhisperEngine final : public RecognizerEngine {
public:
    // What a dictation needs of a loaded model; safe to call from one thread at a time.
    class Model {
    public:
        virtual ~Model() = default;
        virtual whisper::SegmentResult transcribe(std::span<const float> samples, const whisper::DecodeOptions& options) = 0;
        // Text tokens for a prompt.
        virtual std::vector<int> encode(const QString& text) const = 0;
    };
    // Loads the model in a folder. Throws whisper::ModelError (or std::bad_alloc).
    using ModelLoader = std::function<std::unique_ptr<Model>(const QString& folder)>;
    // Our own Whisper inference (whisper::WhisperModel). In a file of its own, so that only what
    // runs the real model links it.
    static ModelLoader whisperModelLoader();

    // The store may be empty: then only a folder of the user's own can serve.
    WhisperEngine(std::shared_ptr<SpeechModelStore> store, ModelLoader loader,
                  SpeechModelChoice choice = SpeechModelChoice::hub(defaultSpeechModelRepo));
    ~WhisperEngine() override;

    // Any thread; the next dictation uses the new model.
    void setChoice(SpeechModelChoice choice);
    SpeechModelChoice choice() const;
    // The dictionary's `to` forms, most recent first; they steer the recognizer towards the
    // user's words. Any thread.
    void setPromptWords(QStringList words);

    bool isAvailable() const override { return static_cast<bool>(loader_); }
    std::optional<QString> supportedLocale(const QString& languageTag) const override;
    bool isInstalled(const QString& locale) const override;
    QCoro::Task<> install(QString locale, ModelInstallProgress* progress) override;
    std::optional<AudioFormat> bestAudioFormat(const QString& locale, const AudioFormat& input) const override;
    std::unique_ptr<Recognition> start(const QString& locale, std::shared_ptr<RecognitionResults> results) override;
    void preload(const QString& locale) override;

    // The model's language code for a locale ("zh-Hans" → "zh").
    static QString whisperLanguage(const QString& locale);
    // The decoder's prompt: for zh-Hans a sentence in simplified characters, then as many of the
    // words as fit in maxTokens, in the order given.
    static std::vector<int> promptTokens(const std::function<std::vector<int>(const QString&)>& encode,
                                         const QStringList& words, const QString& locale,
                                         int maxTokens = promptTokenBudget);
    // Well inside the 223 tokens the decoder keeps of a prompt.
    static constexpr int promptTokenBudget = 150;

    // Texts a user can act on.
    static QString noModelFolderText(const QString& folder);
    static QString notEnoughMemoryText();

    struct Loaded;

private:
    std::optional<QString> modelFolder() const;
    std::shared_ptr<Loaded> loaded(const QString& locale);

    std::shared_ptr<SpeechModelStore> store_;
    ModelLoader loader_;
    mutable std::mutex mutex_;
    SpeechModelChoice choice_;
    QStringList promptWords_;
    std::shared_ptr<Loaded> loaded_;
    std::mutex loadMutex_;  // one load at a time
    std::atomic_bool downloading_{false};
};

}  // namespace sorane

#pragma once

#include "audio/model_catalog.h"
#include "audio/recognizer.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace sorane {

// Files of one PocketSphinx model. A package describes itself in "model.json":
// {"acousticModel": "<folder>", "dictionary": "<file>", "languageModel": "<file>"} or, for a fixed
// phrase set, "grammar": "<JSGF file>" in place of the language model; optional "sampleRate".
// Names are relative to the package's folder.
struct PocketSphinxModel {
    QString folder;
    QString acousticModel;
    QString dictionary;
    QString languageModel;
    QString grammar;
    double sampleRate = 16000;

    // The package in folder, or none when the folder holds no usable model.
    static std::optional<PocketSphinxModel> fromPackage(const QString& folder);
    // The distribution's own layout: <name>/, cmudict-<name>.dict and <name>.lm.bin.
    static std::optional<PocketSphinxModel> fromSystemFolder(const QString& folder);
};

// PocketSphinx with its models: the distribution's (en-us) and packages in the user's data
// folder, installed from the catalog. A model takes about half a second and 100 MB to load, so
// each is loaded once and kept; every dictation gets a fresh utterance on it. One decoder serves
// one dictation at a time: a second one waits for the first to end.
//
// The decoder normalizes its input by a running estimate of the input's average spectrum (the
// cepstral mean), which takes seconds of speech to settle. The estimate is kept per locale:
// each dictation starts from the one the previous dictation ended with, the store keeps it
// across runs, and so the same audio gives the same text after a restart as before it.
class PocketSphinxRecognizer final : public RecognizerEngine {
public:
    explicit PocketSphinxRecognizer(SpeechModelLocations locations, SpeechAdaptationStore adaptation = {});
    ~PocketSphinxRecognizer() override;

    bool isAvailable() const override { return true; }
    std::optional<QString> supportedLocale(const QString& languageTag) const override;
    bool isInstalled(const QString& locale) const override;
    QCoro::Task<> install(QString locale, ModelInstallProgress* progress) override;
    std::optional<AudioFormat> bestAudioFormat(const QString& locale, const AudioFormat& input) const override;
    std::unique_ptr<Recognition> start(const QString& locale, std::shared_ptr<RecognitionResults> results) override;

    // The model that serves the locale: an installed package first, then the distribution's.
    std::optional<PocketSphinxModel> model(const QString& locale) const;
    // Loads the locale's model now rather than at the first dictation. Throws RecognizerError.
    void preload(const QString& locale) override;

    const SpeechModelLocations& locations() const { return locations_; }

    // The cepstral mean the next dictation in the locale starts from; none before the first.
    std::optional<std::vector<float>> cepstralMean(const QString& locale) const;

    struct Decoder;
    class Adaptation;

private:
    std::shared_ptr<Decoder> decoder(const QString& locale);
    QStringList installedLocales() const;

    SpeechModelLocations locations_;
    std::shared_ptr<Adaptation> adaptation_;
    mutable std::mutex mutex_;
    std::map<QString, std::shared_ptr<Decoder>> decoders_;  // by locale
};

}  // namespace sorane

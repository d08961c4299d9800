/*
 * Loads a speech model from a folder and turns one stretch of audio into a decoded segment.
 * Loading reads the two JSON configurations, the tokenizer and the weights, then builds the
 * encoder, decoder and decoding rules from them. For a segment, samples become a log-mel
 * spectrogram, the encoder's output is handed to the decoder, and the decoding loop runs on that.
 * Encoder, decoder and spectrogram objects are reused from call to call, so segments must go
 * through one at a time.
 */
#include "audio/whisper/whisper_model.h"

#include "audio/whisper/decoder.h"
#include "audio/whisper/decoding.h"
#include "audio/whisper/encoder.h"
#include "audio/whisper/features.h"
#include "audio/whisper/model_error.h"
#include "audio/whisper/safetensors.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>

namespace sorane::whisper {

namespace {

QByteArray readFile(const QString& folder, const QString& name) {
    QFile file(QDir(folder).filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        throw ModelError(QStringLiteral("モデルのフォルダに %1 がありません").arg(name));
    return file.readAll();
}

// Ids count from 0, so one equal to vocabSize is already out of range: with a size of 100 the last
// valid id is 99.
void checkIds(const SpecialTokens& special, const ModelConfig& config) {
    std::vector<int> ids = {special.endOfText, special.startOfTranscript, special.startOfPrevious,
                            special.transcribe, special.noTimestamps, special.noSpeech};
    for (const auto& [code, id] : special.languages) ids.push_back(id);
    for (int id : ids)
        if (id >= config.vocabSize)
            throw ModelError(QStringLiteral("モデルの語彙と config.json の大きさが合いません(%1)").arg(id));
}

class LoadedModel final : public WhisperModel {
public:
    // The comma expression in rules_ runs checkIds first and then passes config_ on, so a
    // mismatched folder throws before the rules are built.
    explicit LoadedModel(const QString& folder)
        : config_(ModelConfig::fromJson(readFile(folder, QStringLiteral("config.json")))),
          tokenizer_(Tokenizer::load(folder)),
          special_(SpecialTokens::fromJson(readFile(folder, QStringLiteral("generation_config.json")), tokenizer_)),
          weights_(SafeTensors::open(QDir(folder).filePath(QStringLiteral("model.safetensors")))),
          encoder_(config_, weights_),
          decoder_(config_, weights_),
          rules_((checkIds(special_, config_), config_), special_, tokenizer_),
          logMel_(config_.melBins) {}

    const ModelConfig& config() const override { return config_; }
    const SpecialTokens& special() const override { return special_; }
    const Tokenizer& tokenizer() const override { return tokenizer_; }

    SegmentResult transcribe(std::span<const float> samples, const DecodeOptions& options) override {
        const int maxFrames = 2 * config_.audioContext;
        // Cut before the silence test, so sound beyond the window cannot make a quiet start count
        // as speech.
        samples = samples.first(std::min(samples.size(), std::size_t(maxFrames) * hopLength));
        const bool quiet = std::ranges::all_of(samples, [](float s) { return std::abs(s) < silencePeak; });
        if (samples.size() < std::size_t(minSpeechSamples) || quiet) {
            SegmentResult silence;
            silence.noSpeech = true;
            return silence;
        }
        // The window: the audio rounded up to whole frames, at least the floor; even for the
        // stride-2 convolution.
        const int frames = int((samples.size() + hopLength - 1) / hopLength);
        // With a floor of 0, 32100 samples at 160 per frame give 201 frames, rounded up to 202.
        // maxFrames is even, so the rounding never exceeds it.
        int window = std::clamp(std::max(frames, options.minWindowFrames), 2, maxFrames);
        window += window % 2;
        const std::vector<float> mel = logMel_.compute(samples, window * hopLength);
        const std::span<const float> audio = encoder_.forward(mel.data(), window, options.cancel);
        if (audio.empty()) {
            SegmentResult cancelled;
            cancelled.cancelled = true;
            return cancelled;
        }
        decoder_.setAudio(audio, window / 2);
        return decodeSegment(decoder_, rules_, options);
    }

private:
    // Members are initialised in this order, whatever the constructor's list says: tokenizer_ must
    // precede special_, and config_ and weights_ the encoder and decoder.
    ModelConfig config_;
    Tokenizer tokenizer_;
    SpecialTokens special_;
    SafeTensors weights_;
    Encoder encoder_;
    Decoder decoder_;
    DecodingRules rules_;
    LogMel logMel_;
};

}  // namespace

std::unique_ptr<WhisperModel> WhisperModel::load(const QString& folder) {
    return std::make_unique<LoadedModel>(folder);
}

}  // namespace sorane::whisper

#pragma once

#include "audio/whisper/model_config.h"
#include "audio/whisper/tokenizer.h"

#include <QString>

#include <atomic>
#include <memory>
#include <span>
#include <vector>

namespace sorane::whisper {

// Options of one segment's decoding.
struct DecodeOptions {
    QString language;          // "ja", "en", "zh", "ko", "es": always forced, never detected
    std::vector<int> prompt;   // text tokens after <|startofprev|>; only the last ones that fit are used
    // Encoder window floor (10 ms frames); the window is the audio plus padding. Shorter windows are
    // faster, but at 10 s the tiny model was heard repeating a sentence three times.
    int minWindowFrames = 1500;
    bool fallback = true;      // decode again at higher temperatures while the text repeats itself or is unlikely
    // The text tokens of an earlier pass over the start of the same speech. The greedy pass
    // checks a run of them in one step and takes those the model would choose itself: the same
    // text, with far fewer passes over the weights. A wrong draft costs a step, never a word.
    std::vector<int> draft;
    const std::atomic_bool* cancel = nullptr;
};

struct SegmentResult {
    QString text;              // trimmed
    std::vector<int> tokens;   // sampled text tokens
    float avgLogProb = 0;
    float noSpeechProb = 0;
    float compressionRatio = 0;
    float temperature = 0;     // the temperature that gave this result
    bool noSpeech = false;     // dropped as silence: text is empty
    bool cancelled = false;    // stopped by DecodeOptions::cancel: text is partial
};

// A loaded model: weights mapped from model.safetensors, configuration, tokenizer.
class WhisperModel {
public:
    static constexpr int minSpeechSamples = 16000 / 5;  // 200 ms
    // Audio whose peak stays below this (−60 dBFS) is no speech: decoded, it comes out as "you".
    static constexpr float silencePeak = 1e-3f;


    // A folder holding config.json, generation_config.json, the tokenizer files and
    // model.safetensors. Throws ModelError.
    static std::unique_ptr<WhisperModel> load(const QString& folder);
    virtual ~WhisperModel() = default;

    virtual const ModelConfig& config() const = 0;
    virtual const SpecialTokens& special() const = 0;
    virtual const Tokenizer& tokenizer() const = 0;

    // Transcribes 16 kHz mono samples with greedy decoding, the no-speech rule and the
    // temperature fallback. Only the first 30 s are heard: longer audio is the caller's to cut.
    // Audio shorter than minSpeechSamples or quieter than silencePeak is no speech. Throws ModelError for a language the
    // model does not know. Safe to call from one thread at a time per model.
    virtual SegmentResult transcribe(std::span<const float> samples, const DecodeOptions& options) = 0;
};

}  // namespace sorane::whisper

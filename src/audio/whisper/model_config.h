#pragma once

#include "audio/whisper/tokenizer.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <vector>

namespace sorane::whisper {

// Sizes from the model's config.json.
struct ModelConfig {
    int melBins = 80;
    int vocabSize = 0;
    int width = 0;              // d_model
    int encoderLayers = 0;
    int encoderHeads = 0;
    int encoderFfnWidth = 0;
    int decoderLayers = 0;
    int decoderHeads = 0;
    int decoderFfnWidth = 0;
    int audioContext = 1500;    // max_source_positions
    int textContext = 448;      // max_target_positions

    // Throws ModelError on missing or absurd sizes.
    static ModelConfig fromJson(const QByteArray& json);
};

// Token ids from generation_config.json and the tokenizer; never hard-coded.
struct SpecialTokens {
    int endOfText = 0;
    int startOfTranscript = 0;
    int startOfPrevious = 0;
    int transcribe = 0;
    int noTimestamps = 0;
    int noSpeech = 0;
    std::map<QString, int> languages;  // "ja" → id of <|ja|>
    std::vector<int> suppress;
    std::vector<int> beginSuppress;

    // Throws ModelError.
    static SpecialTokens fromJson(const QByteArray& generationConfig, const Tokenizer& tokenizer);
};

}  // namespace sorane::whisper

#pragma once

#include "audio/whisper/model_config.h"
#include "audio/whisper/tokenizer.h"
#include "audio/whisper/whisper_model.h"

#include <span>
#include <vector>

namespace sorane::whisper {

class Decoder;

// What the decoding loop needs besides the decoder, made once per model.
struct DecodingRules {
    DecodingRules(const ModelConfig& config, const SpecialTokens& special, const Tokenizer& tokenizer);

    const ModelConfig& config;
    const SpecialTokens& special;
    const Tokenizer& tokenizer;
    std::vector<char> suppressed;         // every step: the suppress list and every special token but <|endoftext|>
    std::vector<char> suppressedAtBegin;  // the first step, besides
};

// The start sequence: [<|startofprev|> prompt…] <|startoftranscript|> <|lang|> <|transcribe|>
// <|notimestamps|>, the prompt cut to its last textContext/2 − 1 tokens. Throws ModelError for
// a language the model does not know.
std::vector<int> startSequence(const DecodingRules& rules, const DecodeOptions& options, int* startOfTranscriptIndex);

// Decodes the audio the decoder holds: greedy, again at higher temperatures while the text
// repeats itself or is unlikely (keeping the best pass), then the no-speech rule.
SegmentResult decodeSegment(Decoder& decoder, const DecodingRules& rules, const DecodeOptions& options);

// Bytes of the text over bytes of its zlib stream: high for a text that repeats itself.
float compressionRatio(const QString& text);

}  // namespace sorane::whisper

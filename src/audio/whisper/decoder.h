#pragma once

#include "audio/whisper/model_config.h"

#include <span>
#include <vector>

namespace sorane::whisper {

class SafeTensors;

// The text decoder: token embedding and learned positions, pre-LN blocks of causal
// self-attention (keys and values cached per position), cross-attention over the encoder output
// (its keys and values computed once per segment) and MLP, final layer norm, logits tied to the
// token embedding. All run state is allocated when it is made.
class Decoder {
public:
    // Throws ModelError for a missing or wrong-shaped tensor.
    Decoder(const ModelConfig& config, const SafeTensors& weights);

    // The encoder output of a segment (frames × width, frames ≤ audioContext): computes the
    // cross-attention keys and values, and starts a new text.
    void setAudio(std::span<const float> audio, int frames);
    // Starts a new text over the same audio.
    void reset() { position_ = rows_ = 0; }
    // Forgets the tokens from position on (those of a guess that turned out wrong).
    void truncate(int position);
    // Tokens in the self-attention cache.
    int position() const { return position_; }

    // Runs tokens at the next positions. Throws ModelError when they would not fit the context
    // or an id is not in the vocabulary.
    void forward(std::span<const int> tokens);
    // The logits after the index-th token of the last forward(): vocabSize values, valid until
    // the next forward(). The first call after a forward of several tokens computes the rows from
    // index on at once (one product instead of one pass over the embedding per row), for a loop
    // that goes through them in order.
    std::span<float> logits(int index);

private:
    struct Layer {
        const float *selfNormWeight, *selfNormBias;
        const float *selfQueryWeight, *selfQueryBias, *selfKeyWeight, *selfValueWeight, *selfValueBias;
        const float *selfOutWeight, *selfOutBias;
        const float *crossNormWeight, *crossNormBias;
        const float *crossQueryWeight, *crossQueryBias, *crossKeyWeight, *crossValueWeight, *crossValueBias;
        const float *crossOutWeight, *crossOutBias;
        const float *mlpNormWeight, *mlpNormBias;
        const float *fc1Weight, *fc1Bias, *fc2Weight, *fc2Bias;
    };
    float* selfKeys(int layer) { return selfKeys_.data() + std::size_t(layer) * config_.textContext * config_.width; }
    float* selfValues(int layer) { return selfValues_.data() + std::size_t(layer) * config_.textContext * config_.width; }
    float* crossKeys(int layer) { return crossKeys_.data() + std::size_t(layer) * config_.audioContext * config_.width; }
    float* crossValues(int layer) { return crossValues_.data() + std::size_t(layer) * config_.audioContext * config_.width; }

    ModelConfig config_;
    const float* tokenEmbedding_;  // vocabSize × width, also the output projection
    const float* positions_;       // textContext × width
    std::vector<Layer> layers_;
    const float *finalNormWeight_, *finalNormBias_;

    int audioFrames_ = 0;
    int position_ = 0;
    int rows_ = 0;  // tokens of the last forward()
    int logitsFrom_ = 0, logitsRows_ = 0;  // the rows of the last forward() in logits_
    std::vector<float> x_, normed_, q_, k_, v_, attended_, hidden_, scores_, finalRows_, logits_;
    std::vector<float> selfKeys_, selfValues_, crossKeys_, crossValues_;
};

}  // namespace sorane::whisper

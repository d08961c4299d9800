#pragma once

#include "audio/whisper/model_config.h"

#include <atomic>
#include <span>
#include <vector>

namespace sorane::whisper {

class SafeTensors;

// The audio encoder: convolution stem, positions, pre-LN transformer blocks, final layer norm.
class Encoder {
public:
    // Throws ModelError for a missing or wrong-shaped tensor.
    Encoder(const ModelConfig& config, const SafeTensors& weights);

    // mel is melBins × frames (row-major), frames even and at most 2 · audioContext. Answers
    // frames/2 × width values, valid until the next call; nothing once cancel is set (looked at
    // between the blocks).
    std::span<const float> forward(const float* mel, int frames, const std::atomic_bool* cancel = nullptr);

private:
    struct Layer {
        const float *attentionNormWeight, *attentionNormBias;
        const float *queryWeight, *queryBias, *keyWeight, *valueWeight, *valueBias, *outWeight, *outBias;
        const float *mlpNormWeight, *mlpNormBias;
        const float *fc1Weight, *fc1Bias, *fc2Weight, *fc2Bias;
    };

    ModelConfig config_;
    const float *conv1Weight_, *conv1Bias_, *conv2Weight_, *conv2Bias_;
    const float* positions_;  // audioContext × width
    std::vector<Layer> layers_;
    const float *finalNormWeight_, *finalNormBias_;

    // Run state for the longest window, allocated once.
    std::vector<float> columns_, stem_, x_, normed_, q_, k_, v_, attended_, hidden_, scores_;
};

}  // namespace sorane::whisper

/*
 * Turns a window of mel values into one vector of width floats for every two input frames. The
 * constructor looks up each weight by name and expected shape and sizes the work buffers for the
 * longest window; forward then runs the stem, the blocks and the final norm in those buffers. The
 * blocks work on x_ in place, each adding its attention and then its MLP result to it. As the
 * buffers are members, two forward calls on one object must not overlap. The weights are held as
 * plain pointers, so the data behind them must outlive the encoder.
 */
#include "audio/whisper/encoder.h"

#include "audio/whisper/kernels.h"
#include "audio/whisper/model_error.h"
#include "audio/whisper/safetensors.h"

#include <algorithm>
#include <string>

namespace sorane::whisper {

using namespace kernels;

Encoder::Encoder(const ModelConfig& config, const SafeTensors& weights) : config_(config) {
    const std::int64_t d = config.width, ffn = config.encoderFfnWidth;
    auto w = [&](const std::string& name, std::initializer_list<std::int64_t> shape) {
        return weights.tensor("model.encoder." + name, shape).data;
    };
    conv1Weight_ = w("conv1.weight", {d, config.melBins, 3});
    conv1Bias_ = w("conv1.bias", {d});
    conv2Weight_ = w("conv2.weight", {d, d, 3});
    conv2Bias_ = w("conv2.bias", {d});
    positions_ = w("embed_positions.weight", {config.audioContext, d});
    for (int i = 0; i < config.encoderLayers; ++i) {
        const std::string p = "layers." + std::to_string(i) + ".";
        // Filled by position: the order must follow the declarations in Layer. The members all
        // have the same pointer type, so a swapped pair would still compile.
        layers_.push_back({
            w(p + "self_attn_layer_norm.weight", {d}), w(p + "self_attn_layer_norm.bias", {d}),
            w(p + "self_attn.q_proj.weight", {d, d}), w(p + "self_attn.q_proj.bias", {d}),
            w(p + "self_attn.k_proj.weight", {d, d}),
            w(p + "self_attn.v_proj.weight", {d, d}), w(p + "self_attn.v_proj.bias", {d}),
            w(p + "self_attn.out_proj.weight", {d, d}), w(p + "self_attn.out_proj.bias", {d}),
            w(p + "final_layer_norm.weight", {d}), w(p + "final_layer_norm.bias", {d}),
            w(p + "fc1.weight", {ffn, d}), w(p + "fc1.bias", {ffn}),
            w(p + "fc2.weight", {d, ffn}), w(p + "fc2.bias", {d}),
        });
    }
    finalNormWeight_ = w("layer_norm.weight", {d});
    finalNormBias_ = w("layer_norm.bias", {d});

    // The first convolution runs at the full frame rate, the rest at half of it: an audioContext
    // of 1500 means 3000 frames and 1500 positions.
    const std::size_t frames = std::size_t(2 * config.audioContext), positions = std::size_t(config.audioContext);
    // Both convolutions share this scratch space, so it takes the wider of their inputs, melBins
    // or width, times the three taps of the kernel.
    columns_.resize(frames * std::size_t(std::max(config.melBins, config.width)) * 3);
    stem_.resize(frames * std::size_t(d));
    for (auto* buffer : {&x_, &normed_, &q_, &k_, &v_, &attended_}) buffer->resize(positions * std::size_t(d));
    hidden_.resize(positions * std::size_t(ffn));
    scores_.resize(positions * positions);
}

std::span<const float> Encoder::forward(const float* mel, int frames, const std::atomic_bool* cancel) {
    // An odd count has no exact half for the stride of 2, and a longer window would run past the
    // buffers and the position table.
    if (frames <= 0 || frames % 2 || frames > 2 * config_.audioContext)
        throw ModelError(QStringLiteral("音声の長さが扱えません(%1 フレーム)").arg(frames));
    const int d = config_.width, ffn = config_.encoderFfnWidth, t = frames / 2;
    float* x = x_.data();

    // Stem: two convolutions with GELU, the second halving the frame rate; then positions.
    conv1d3(mel, config_.melBins, frames, std::size_t(frames), 1, conv1Weight_, conv1Bias_, d, 1, columns_.data(),
            stem_.data());
    gelu(stem_.data(), std::size_t(frames) * d);
    // This input lies frame by frame, so neighbouring channels are 1 apart and frames d apart; the
    // mel input above is the other way round.
    conv1d3(stem_.data(), d, frames, 1, std::size_t(d), conv2Weight_, conv2Bias_, d, 2, columns_.data(), x);
    gelu(x, std::size_t(t) * d);
    for (std::size_t i = 0; i < std::size_t(t) * d; ++i) x[i] += positions_[i];

    for (const Layer& layer : layers_) {
        // A cancelled run leaves x_ half computed, hence the empty answer.
        if (cancel && cancel->load()) return {};
        // x += SelfAttention(LN(x)); the key projection has no bias.
        layerNorm(x, t, d, layer.attentionNormWeight, layer.attentionNormBias, normed_.data());
        // Queries, keys and values all read the normed copy, so x keeps the values the result is
        // added to.
        linear(normed_.data(), t, d, layer.queryWeight, layer.queryBias, d, q_.data());
        linear(normed_.data(), t, d, layer.keyWeight, nullptr, d, k_.data());
        linear(normed_.data(), t, d, layer.valueWeight, layer.valueBias, d, v_.data());
        attention(q_.data(), t, k_.data(), v_.data(), t, d, config_.encoderHeads, -1, scores_.data(), attended_.data());
        linearAdd(attended_.data(), t, d, layer.outWeight, layer.outBias, d, x);
        if (cancel && cancel->load()) return {};

        // x += MLP(LN(x))
        layerNorm(x, t, d, layer.mlpNormWeight, layer.mlpNormBias, normed_.data());
        linear(normed_.data(), t, d, layer.fc1Weight, layer.fc1Bias, ffn, hidden_.data());
        gelu(hidden_.data(), std::size_t(t) * ffn);
        linearAdd(hidden_.data(), t, ffn, layer.fc2Weight, layer.fc2Bias, d, x);
    }
    layerNorm(x, t, d, finalNormWeight_, finalNormBias_, x);
    return {x, std::size_t(t) * d};
}

}  // namespace sorane::whisper

/*
 * Runs the decoder of a speech model step by step and hands out vocabulary scores. The constructor
 * binds pointers into the weights, which must therefore outlive the object, and sizes the work
 * buffers. setAudio() has to come first and fills the cross-attention cache; each forward()
 * appends to the self-attention cache and leaves its hidden rows in x_, from which logits()
 * computes scores on demand. truncate() moves the position back so that the next forward()
 * overwrites what was dropped.
 */
#include "audio/whisper/decoder.h"

#include "audio/whisper/kernels.h"
#include "audio/whisper/model_error.h"
#include "audio/whisper/safetensors.h"

#include <cblas.h>

#include <algorithm>
#include <string>

namespace sorane::whisper {

using namespace kernels;

Decoder::Decoder(const ModelConfig& config, const SafeTensors& weights) : config_(config) {
    const std::int64_t d = config.width, ffn = config.decoderFfnWidth;
    auto w = [&](const std::string& name, std::initializer_list<std::int64_t> shape) {
        return weights.tensor("model.decoder." + name, shape).data;
    };
    tokenEmbedding_ = w("embed_tokens.weight", {config.vocabSize, d});
    positions_ = w("embed_positions.weight", {config.textContext, d});
    for (int i = 0; i < config.decoderLayers; ++i) {
        const std::string p = "layers." + std::to_string(i) + ".";
        // The initializers follow the field order of Layer. The fields are all plain float
        // pointers, so two swapped entries of the same shape would compile and pass the shape
        // check. The key projections have no bias.
        layers_.push_back({
            w(p + "self_attn_layer_norm.weight", {d}), w(p + "self_attn_layer_norm.bias", {d}),
            w(p + "self_attn.q_proj.weight", {d, d}), w(p + "self_attn.q_proj.bias", {d}),
            w(p + "self_attn.k_proj.weight", {d, d}),
            w(p + "self_attn.v_proj.weight", {d, d}), w(p + "self_attn.v_proj.bias", {d}),
            w(p + "self_attn.out_proj.weight", {d, d}), w(p + "self_attn.out_proj.bias", {d}),
            w(p + "encoder_attn_layer_norm.weight", {d}), w(p + "encoder_attn_layer_norm.bias", {d}),
            w(p + "encoder_attn.q_proj.weight", {d, d}), w(p + "encoder_attn.q_proj.bias", {d}),
            w(p + "encoder_attn.k_proj.weight", {d, d}),
            w(p + "encoder_attn.v_proj.weight", {d, d}), w(p + "encoder_attn.v_proj.bias", {d}),
            w(p + "encoder_attn.out_proj.weight", {d, d}), w(p + "encoder_attn.out_proj.bias", {d}),
            w(p + "final_layer_norm.weight", {d}), w(p + "final_layer_norm.bias", {d}),
            w(p + "fc1.weight", {ffn, d}), w(p + "fc1.bias", {ffn}),
            w(p + "fc2.weight", {d, ffn}), w(p + "fc2.bias", {d}),
        });
    }
    finalNormWeight_ = w("layer_norm.weight", {d});
    finalNormBias_ = w("layer_norm.bias", {d});

    const std::size_t text = std::size_t(config.textContext), audio = std::size_t(config.audioContext);
    for (auto* buffer : {&x_, &normed_, &q_, &k_, &v_, &attended_}) buffer->resize(text * std::size_t(d));
    hidden_.resize(text * std::size_t(ffn));
    // Shared by both attentions: self-attention scores up to text × text, cross-attention up to
    // text × audio, so the larger of the two is taken.
    scores_.resize(text * std::max(text, audio));
    finalRows_.resize(text * std::size_t(d));
    const std::size_t layers = std::size_t(config.decoderLayers);
    selfKeys_.resize(layers * text * std::size_t(d));
    selfValues_.resize(layers * text * std::size_t(d));
    crossKeys_.resize(layers * audio * std::size_t(d));
    crossValues_.resize(layers * audio * std::size_t(d));
}

void Decoder::setAudio(std::span<const float> audio, int frames) {
    const int d = config_.width;
    // Checked before anything is written, so a refused segment leaves the previous one in place.
    // Zero frames are refused too, since audioFrames_ == 0 is how forward() knows that no audio
    // was set.
    if (frames <= 0 || frames > config_.audioContext || audio.size() != std::size_t(frames) * d)
        throw ModelError(QStringLiteral("音声の長さが扱えません(%1 フレーム)").arg(frames));
    for (int i = 0; i < config_.decoderLayers; ++i) {
        const Layer& layer = layers_[std::size_t(i)];
        linear(audio.data(), frames, d, layer.crossKeyWeight, nullptr, d, crossKeys(i));
        linear(audio.data(), frames, d, layer.crossValueWeight, layer.crossValueBias, d, crossValues(i));
    }
    audioFrames_ = frames;
    position_ = 0;
}

void Decoder::forward(std::span<const int> tokens) {
    const int d = config_.width, ffn = config_.decoderFfnWidth, n = int(tokens.size());
    // The checks come before any change to the cache or counters. With a textContext of 448 and
    // position_ at 440, 8 more tokens fit and 9 throw.
    if (audioFrames_ == 0 || n == 0 || position_ + n > config_.textContext)
        throw ModelError(QStringLiteral("文脈が長すぎます(%1 トークン)").arg(position_ + n));
    for (int token : tokens)
        if (token < 0 || token >= config_.vocabSize) throw ModelError(QStringLiteral("語彙にないトークン %1").arg(token));
    float* x = x_.data();

    for (int r = 0; r < n; ++r) {
        const float* embedding = tokenEmbedding_ + std::size_t(tokens[std::size_t(r)]) * d;
        // Positions go on from the cached text: with position_ at 4, two new tokens take position
        // rows 4 and 5.
        const float* position = positions_ + std::size_t(position_ + r) * d;
        for (int i = 0; i < d; ++i) x[std::size_t(r) * d + i] = embedding[i] + position[i];
    }

    for (int i = 0; i < config_.decoderLayers; ++i) {
        const Layer& layer = layers_[std::size_t(i)];
        // x += CausalSelfAttention(LN(x)), the new keys and values appended to the cache.
        float* keys = selfKeys(i) + std::size_t(position_) * d;
        // The new rows land right behind the position_ rows already cached, so attention() can
        // read the layer's cache from its start as one block of position_ + n rows.
        float* values = selfValues(i) + std::size_t(position_) * d;
        layerNorm(x, n, d, layer.selfNormWeight, layer.selfNormBias, normed_.data());
        linear(normed_.data(), n, d, layer.selfQueryWeight, layer.selfQueryBias, d, q_.data());
        linear(normed_.data(), n, d, layer.selfKeyWeight, nullptr, d, keys);
        linear(normed_.data(), n, d, layer.selfValueWeight, layer.selfValueBias, d, values);
        attention(q_.data(), n, selfKeys(i), selfValues(i), position_ + n, d, config_.decoderHeads, position_,
                  scores_.data(), attended_.data());
        linearAdd(attended_.data(), n, d, layer.selfOutWeight, layer.selfOutBias, d, x);

        // x += CrossAttention(LN(x), audio)
        layerNorm(x, n, d, layer.crossNormWeight, layer.crossNormBias, normed_.data());
        linear(normed_.data(), n, d, layer.crossQueryWeight, layer.crossQueryBias, d, q_.data());
        // Each token may look at the whole segment, so -1 is passed where self-attention gives
        // position_ for its causal limit.
        attention(q_.data(), n, crossKeys(i), crossValues(i), audioFrames_, d, config_.decoderHeads, -1,
                  scores_.data(), attended_.data());
        linearAdd(attended_.data(), n, d, layer.crossOutWeight, layer.crossOutBias, d, x);

        // x += MLP(LN(x))
        layerNorm(x, n, d, layer.mlpNormWeight, layer.mlpNormBias, normed_.data());
        linear(normed_.data(), n, d, layer.fc1Weight, layer.fc1Bias, ffn, hidden_.data());
        gelu(hidden_.data(), std::size_t(n) * ffn);
        linearAdd(hidden_.data(), n, ffn, layer.fc2Weight, layer.fc2Bias, d, x);
    }
    // Advanced only after the last layer, because every layer uses the old value to place its new
    // rows. x_ now holds the rows before the final norm, and zero logitsRows_ makes logits()
    // compute afresh.
    position_ += n;
    rows_ = n;
    logitsRows_ = 0;
}

// Only counters move. If the last forward() ran 5 tokens up to position 20, truncate(17) drops 3
// and leaves rows_ at 2; with logits rows 1 to 4 held, only row 1 stays valid. Dropping more than
// the last forward() ran leaves rows_ at 0, and logits() then refuses any index.
void Decoder::truncate(int position) {
    if (position < 0 || position > position_) throw ModelError(QStringLiteral("文脈の位置 %1").arg(position));
    const int dropped = position_ - position;
    position_ = position;
    rows_ = std::max(0, rows_ - dropped);
    logitsRows_ = std::min(logitsRows_, std::max(0, rows_ - logitsFrom_));
}

std::span<float> Decoder::logits(int index) {
    if (index < 0 || index >= rows_) throw ModelError(QStringLiteral("ロジットの位置 %1").arg(index));
    const int d = config_.width;
    const auto vocabulary = std::size_t(config_.vocabSize);
    if (index < logitsFrom_ || index >= logitsFrom_ + logitsRows_) {
        // A single row for the first call after a forward; the rest of the rows together when
        // the loop comes back for the next one.
        const bool together = logitsRows_ > 0 && index == logitsFrom_ + logitsRows_;
        // With rows_ at 6, logits(0) computes row 0 alone, logits(1) computes rows 1 to 5
        // together, and logits(2) finds its row ready. A jump from row 0 to row 3 again computes a
        // single row.
        const int rows = together ? rows_ - index : 1;
        logits_.resize(std::size_t(rows) * vocabulary);
        // Normalized into a separate buffer, so x_ stays as forward() left it for later calls.
        layerNorm(x_.data() + std::size_t(index) * d, rows, d, finalNormWeight_, finalNormBias_, finalRows_.data());
        if (rows == 1)
            cblas_sgemv(CblasRowMajor, CblasNoTrans, config_.vocabSize, d, 1.0f, tokenEmbedding_, d, finalRows_.data(), 1,
                        0.0f, logits_.data(), 1);
        else
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, config_.vocabSize, d, 1.0f, finalRows_.data(), d,
                        tokenEmbedding_, d, 0.0f, logits_.data(), config_.vocabSize);
        logitsFrom_ = index;
        logitsRows_ = rows;
    }
    // A row already held is returned as it stands, including changes made through an earlier span,
    // such as the suppressed tokens decodeOnce() sets to minus infinity.
    return {logits_.data() + std::size_t(index - logitsFrom_) * vocabulary, vocabulary};
}

}  // namespace sorane::whisper

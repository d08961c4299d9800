// The speech model's inference: the encoder over 5-s, 10-s and 30-s windows, one decoder step,
// and loading, for the tiny, base and small models found in the hub cache, on 1, 2 and 4
// OpenBLAS threads. scripts/whisper-bench sets these figures beside another runtime's.
//
// Arguments: model (0 tiny, 1 base, 2 small), then the window in 10 ms frames, then threads.

#include "audio/whisper/decoder.h"
#include "audio/whisper/decoding.h"
#include "audio/whisper/encoder.h"
#include "audio/whisper/features.h"
#include "audio/whisper/model_config.h"
#include "audio/whisper/safetensors.h"
#include "audio/whisper/whisper_model.h"
#include "whisper_features/hub_cache.h"

#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>
#include <cblas.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <random>

extern "C" void openblas_set_num_threads(int);

using namespace sorane::whisper;

namespace {

const char* const repos[] = {"openai/whisper-tiny", "openai/whisper-base", "openai/whisper-small"};

// One model's weights and parts, kept across benchmarks: mapping small takes a while.
struct Parts {
    ModelConfig config;
    SafeTensors weights;
    std::unique_ptr<Encoder> encoder;
    std::unique_ptr<Decoder> decoder;
};

std::optional<QString> folderOf(benchmark::State& state) {
    const QString repo = QString::fromLatin1(repos[state.range(0)]);
    auto folder = sorane::testing::hubSnapshot(repo);
    if (!folder || !QFile::exists(*folder + QStringLiteral("/model.safetensors"))) {
        state.SkipWithError((repo + QStringLiteral(" is not in the hub cache")).toUtf8().constData());
        return std::nullopt;
    }
    return folder;
}

Parts* partsOf(benchmark::State& state) {
    static std::unique_ptr<Parts> parts[std::size(repos)];
    auto& slot = parts[state.range(0)];
    if (slot) return slot.get();
    const auto folder = folderOf(state);
    if (!folder) return nullptr;
    QFile config(*folder + QStringLiteral("/config.json"));
    config.open(QIODevice::ReadOnly);
    slot.reset(new Parts{ModelConfig::fromJson(config.readAll()),
                         SafeTensors::open(*folder + QStringLiteral("/model.safetensors")), nullptr, nullptr});
    slot->encoder = std::make_unique<Encoder>(slot->config, slot->weights);
    slot->decoder = std::make_unique<Decoder>(slot->config, slot->weights);
    return slot.get();
}

// Speech-like: a wandering tone with noise.
std::vector<float> signal(int samples) {
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    std::vector<float> out(static_cast<std::size_t>(samples));
    double phase = 0;
    for (int i = 0; i < samples; ++i) {
        phase += 2 * std::numbers::pi * (300 + 200 * std::sin(i / 4000.0)) / sampleRate;
        out[std::size_t(i)] = float(0.3 * std::sin(phase)) + noise(random);
    }
    return out;
}

std::vector<float> melOf(const ModelConfig& config, int frames) {
    const LogMel logMel(config.melBins);
    const std::vector<float> audio = signal(std::min(frames, 500) * hopLength);
    return logMel.compute(audio, frames * hopLength);
}

void setThreads(benchmark::State& state) {
    openblas_set_num_threads(int(state.range(2)));
    state.counters["threads"] = double(state.range(2));
}

void BM_Encoder(benchmark::State& state) {
    Parts* parts = partsOf(state);
    if (!parts) return;
    setThreads(state);
    const int frames = int(state.range(1));
    const std::vector<float> mel = melOf(parts->config, frames);
    for (auto _ : state) benchmark::DoNotOptimize(parts->encoder->forward(mel.data(), frames).data());
    state.counters["window_s"] = frames / 100.0;
    state.counters["floor_frames"] = DecodeOptions{}.minWindowFrames;
}

// One decoder step (a token through every layer, and its logits) after a start sequence of four,
// over the cross-attention of a window of range(1) frames.
void BM_DecoderToken(benchmark::State& state) {
    Parts* parts = partsOf(state);
    if (!parts) return;
    setThreads(state);
    const int frames = int(state.range(1));
    const std::vector<float> mel = melOf(parts->config, frames);
    const std::span<const float> audio = parts->encoder->forward(mel.data(), frames);
    Decoder& decoder = *parts->decoder;
    decoder.setAudio(audio, frames / 2);
    const int start[] = {50258, 50266, 50359, 50363};
    int token = 220;
    for (auto _ : state) {
        if (decoder.position() == 0 || decoder.position() >= parts->config.textContext / 2) {
            state.PauseTiming();
            decoder.reset();
            decoder.forward(start);
            state.ResumeTiming();
        }
        decoder.forward(std::span(&token, 1));
        benchmark::DoNotOptimize(decoder.logits(0).data());
    }
    state.counters["window_s"] = frames / 100.0;
}

// Loading from the page cache (the first run warms it): mapping, checking every tensor, the
// tokenizer.
void BM_Load(benchmark::State& state) {
    const auto folder = folderOf(state);
    if (!folder) return;
    (void)WhisperModel::load(*folder);
    for (auto _ : state) benchmark::DoNotOptimize(WhisperModel::load(*folder).get());
}

void modelsWindowsThreads(benchmark::internal::Benchmark* b) {
    for (int model = 0; model < 3; ++model)
        for (int frames : {500, 1000, 3000})
            for (int threads : {1, 2, 4}) b->Args({model, frames, threads});
}

void modelsThreads(benchmark::internal::Benchmark* b) {
    for (int model = 0; model < 3; ++model)
        for (int frames : {1000, 3000})
            for (int threads : {1, 2, 4}) b->Args({model, frames, threads});
}

BENCHMARK(BM_Encoder)->Apply(modelsWindowsThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecoderToken)->Apply(modelsThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Load)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

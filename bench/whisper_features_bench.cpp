// The speech model's first stages: the log-mel spectrogram of a window, and loading the
// tokenizer (from the small model in the hub cache).

#include "audio/whisper/features.h"
#include "audio/whisper/tokenizer.h"
#include "whisper_features/hub_cache.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>

using namespace sorane::whisper;

namespace {

// Speech-like: a wandering tone with noise, never silent, so that no frame is skipped.
std::vector<float> signal(int samples) {
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    std::vector<float> out(static_cast<std::size_t>(samples));
    double phase = 0;
    for (int i = 0; i < samples; ++i) {
        phase += 2 * std::numbers::pi * (300 + 200 * std::sin(i / 4000.0)) / sampleRate;
        out[i] = static_cast<float>(0.3 * std::sin(phase)) + noise(random);
    }
    return out;
}

// Arguments: seconds of audio, seconds of the window.
void BM_LogMel(benchmark::State& state) {
    const LogMel logMel(80);
    const std::vector<float> audio = signal(static_cast<int>(state.range(0)) * sampleRate);
    const int window = static_cast<int>(state.range(1)) * sampleRate;
    for (auto _ : state)
        benchmark::DoNotOptimize(logMel.compute(audio, window));
}
BENCHMARK(BM_LogMel)->Args({5, 5})->Args({5, 10})->Args({5, 30})->Args({30, 30})->Unit(benchmark::kMillisecond);

void BM_LogMelPlan(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(LogMel(128));
}
BENCHMARK(BM_LogMelPlan)->Unit(benchmark::kMillisecond);

std::optional<QString> tinyFolder(benchmark::State& state) {
    const auto folder = sorane::testing::hubSnapshot(QStringLiteral("openai/whisper-tiny"));
    if (!folder)
        state.SkipWithError("openai/whisper-tiny is not in the hub cache");
    return folder;
}

// Argument 0: the hub's full set (vocab.json, merges.txt, added_tokens.json); 1: tokenizer.json alone.
void BM_TokenizerLoad(benchmark::State& state) {
    const auto folder = tinyFolder(state);
    if (!folder)
        return;
    QTemporaryDir dir;
    const QStringList files = state.range(0) == 0
                                  ? QStringList{QStringLiteral("vocab.json"), QStringLiteral("merges.txt"), QStringLiteral("added_tokens.json")}
                                  : QStringList{QStringLiteral("tokenizer.json")};
    for (const QString& file : files)
        QFile::copy(*folder + u'/' + file, dir.filePath(file));
    for (auto _ : state)
        benchmark::DoNotOptimize(Tokenizer::load(dir.path()));
}
BENCHMARK(BM_TokenizerLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A dictionary prompt of about 200 tokens.
void BM_TokenizerEncode(benchmark::State& state) {
    const auto folder = tinyFolder(state);
    if (!folder)
        return;
    const Tokenizer tokenizer = Tokenizer::load(*folder);
    const QString prompt = QStringLiteral("空音、音声入力、文字起こし、辞書登録、形態素解析、Kubernetes、PostgreSQL、"
                                          "東京特許許可局、隣の客はよく柿食う客だ、생각보다 빠르다、mañana por la tarde、")
                               .repeated(3);
    for (auto _ : state)
        benchmark::DoNotOptimize(tokenizer.encode(prompt));
    state.counters["tokens"] = static_cast<double>(tokenizer.encode(prompt).size());
}
BENCHMARK(BM_TokenizerEncode)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

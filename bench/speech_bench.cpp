// Dictation speed and memory with the distribution's en-us model:
//   warm: end of the stream to the final text for a 3-second utterance
//   realTimeFactor: conversion (48 kHz stereo to 16 kHz mono) plus recognition, per second of audio
//   coldLoad: the extra time of the first dictation, when the model is loaded
//   rss: resident memory while recognizing, and its growth across 50 dictations
#include "audio/audio_converter.h"
#include "audio/pocketsphinx_recognizer.h"
#include "audio/speech_transcriber_service.h"
#include "fakes/speech_audio.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

using namespace sorane;

namespace {

const QString systemModels = QStringLiteral("/usr/share/pocketsphinx/model");
constexpr AudioFormat captureFormat{48000, 2};

double residentMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Speech padded to the given length, with 0.1 s of quiet first.
AudioBuffer speech(const QString& text, double seconds) {
    static QTemporaryDir dir;
    const auto spoken = sorane::testing::synthesizeSpeech(text, dir.path()).value_or(sorane::testing::Speech{16000, {}});
    const auto frames = static_cast<std::uint32_t>(spoken.samples.size());
    const auto total = std::max(frames, static_cast<std::uint32_t>(16000 * seconds));
    AudioBuffer audio = AudioBuffer::make({16000, 1}, total);
    const std::uint32_t lead = 1600;
    for (std::uint32_t i = 0; i < frames && i + lead < total; ++i) audio.samples[i + lead] = float(spoken.samples[i]) / 32768.0f;
    return audio;
}

std::vector<AudioBuffer> capture(const AudioBuffer& audio) {
    AudioConverter up(captureFormat);
    auto whole = up.convert(audio);
    std::vector<AudioBuffer> buffers;
    for (std::uint32_t start = 0; whole && start < whole->frames; start += 1024) {
        const std::uint32_t n = std::min<std::uint32_t>(1024, whole->frames - start);
        AudioBuffer chunk = AudioBuffer::make(captureFormat, n);
        for (int c = 0; c < 2; ++c) std::copy(whole->channel(c) + start, whole->channel(c) + start + n, chunk.channel(c));
        buffers.push_back(std::move(chunk));
    }
    return buffers;
}

const std::vector<AudioBuffer>& utterance() {
    static const auto buffers = capture(speech(QStringLiteral("please send me the report about the weather today"), 3.0));
    return buffers;
}

double seconds(const std::vector<AudioBuffer>& buffers) {
    double frames = 0;
    for (const auto& buffer : buffers) frames += buffer.frames;
    return frames / captureFormat.sampleRate;
}

std::shared_ptr<PocketSphinxRecognizer> newEngine() {
    static QTemporaryDir empty;
    return std::make_shared<PocketSphinxRecognizer>(
        SpeechModelLocations{empty.filePath(QStringLiteral("catalog.json")), empty.path(), systemModels});
}

std::shared_ptr<PocketSphinxRecognizer> warmEngine() {
    static auto engine = [] {
        auto e = newEngine();
        e->preload(QStringLiteral("en-US"));
        return e;
    }();
    return engine;
}

AudioStreamPtr ended(const std::vector<AudioBuffer>& buffers) {
    auto stream = std::make_shared<AudioBufferStream>();
    for (const auto& buffer : buffers) stream->yield(buffer);
    stream->finish();
    return stream;
}

void warmFinalLatency(benchmark::State& state) {
    SpeechTranscriberService service({}, warmEngine());
    QString text;
    for (auto _ : state) {
        auto stream = std::make_shared<AudioBufferStream>();
        for (const auto& buffer : utterance()) stream->yield(buffer);
        std::chrono::steady_clock::time_point returned;
        std::thread worker([&] {
            text = service.transcribe(stream, InputLanguage::en);
            returned = std::chrono::steady_clock::now();
        });
        // The speaker talks for 3 s; the worker keeps up long before the stream ends.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const auto end = std::chrono::steady_clock::now();
        stream->finish();
        worker.join();
        state.SetIterationTime(std::chrono::duration<double>(returned - end).count());
    }
    state.SetLabel(text.toStdString());
}
BENCHMARK(warmFinalLatency)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void realTimeFactor(benchmark::State& state) {
    SpeechTranscriberService service({}, warmEngine());
    const double audio = seconds(utterance());
    double spent = 0;
    for (auto _ : state) {
        auto stream = ended(utterance());
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(service.transcribe(stream, InputLanguage::en));
        spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["realTimeFactor"] = spent / (audio * static_cast<double>(state.iterations()));
    state.counters["rssMB"] = residentMegabytes();
}
BENCHMARK(realTimeFactor)->Iterations(10)->Unit(benchmark::kMillisecond);

void memoryAcrossFiftyDictations(benchmark::State& state) {
    SpeechTranscriberService service({}, warmEngine());
    for (auto _ : state) {
        double afterFive = 0;
        for (int i = 1; i <= 50; ++i) {
            service.transcribe(ended(utterance()), InputLanguage::en);
            if (i == 5) afterFive = residentMegabytes();
        }
        state.counters["rssAfter5MB"] = afterFive;
        state.counters["rssAfter50MB"] = residentMegabytes();
        state.counters["growthMB"] = residentMegabytes() - afterFive;
    }
}
BENCHMARK(memoryAcrossFiftyDictations)->Iterations(1)->Unit(benchmark::kSecond);

void coldFirstDictationExtra(benchmark::State& state) {
    const auto run = [](const std::shared_ptr<RecognizerEngine>& engine) {
        SpeechTranscriberService service({}, engine);
        const auto start = std::chrono::steady_clock::now();
        service.transcribe(ended(utterance()), InputLanguage::en);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    for (auto _ : state) {
        auto engine = newEngine();
        const double cold = run(engine);
        const double warm = run(engine);
        state.SetIterationTime(cold - warm);
    }
}
BENCHMARK(coldFirstDictationExtra)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!PocketSphinxModel::fromSystemFolder(systemModels + QStringLiteral("/en-us"))) {
        std::fprintf(stderr, "the en-us model of pocketsphinx-en-us is not installed\n");
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

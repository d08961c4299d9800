// Microphone capture figures: start() and stop() latency on a running server, the tap's cost per buffer,
// process CPU and resident memory while listening, and memory across 50 starts and stops.
// The server is a private PulseAudio started here, as in the tests.

#include "fakes/fake_audio_engine.h"
#include "fakes/pulse_test_server.h"
#include "audio/mic_capture.h"
#include "platform/linux/audio_engine_pulse.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <string>
#include <sys/resource.h>

namespace {

using namespace sorane;
using namespace std::chrono_literals;

// Null when the server could not be started. Benchmarks that use it test for that first and skip
// themselves.
std::unique_ptr<testing::PulseTestServer> server;

// Finds the resident size by its label. For "VmRSS:   51200 kB" the part after the six label
// characters is parsed as 51200, as stod skips leading blanks and stops at the unit, and the
// result is 50. Without such a line it is 0.
double residentMegabytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// User plus system time of the whole process, all threads together, so work on an audio thread is
// included. Only differences between two calls are of use.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::shared_ptr<PulseAudioDevices> devices() {
    PulseOptions options;
    // Names the private server explicitly, so the benchmarks do not open the microphone of the
    // user's own sound server.
    options.server = server->address();
    return std::make_shared<PulseAudioDevices>(options);
}

// Interleaved samples, frame after frame. The integer division i / channels gives the frame
// number, so all channels of a frame get the same value: in stereo, samples 6 and 7 both belong to
// frame 3. Three seconds at 48,000 Hz in stereo make 288,000 samples.
std::vector<std::int16_t> tone(int rate, int channels, double seconds) {
    std::vector<std::int16_t> samples(std::size_t(rate * seconds) * channels);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::int16_t(8000 * std::sin(2 * M_PI * 440 * double(i / channels) / rate));
    return samples;
}

void BM_StartLatency(benchmark::State& state) {
    if (!server) return state.SkipWithError("no PulseAudio server");
    MicCapture mic(devices());
    double longest = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        AudioStreamPtr stream = mic.start();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        // Only start() is reported. The stop() below runs in each iteration so that the next start
        // begins from a stopped capture, but its time does not count.
        state.SetIterationTime(seconds);
        longest = std::max(longest, seconds);
        mic.stop();
        benchmark::DoNotOptimize(stream);
    }
    state.counters["longest_ms"] = longest * 1000;
}
BENCHMARK(BM_StartLatency)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_AuthorizationStatus(benchmark::State& state) {
    if (!server) return state.SkipWithError("no PulseAudio server");
    auto pulse = devices();
    for (auto _ : state) benchmark::DoNotOptimize(pulse->authorizationStatus());
}
BENCHMARK(BM_AuthorizationStatus)->Unit(benchmark::kMillisecond)->Iterations(50);

// Copy, level over channel 0 and yield of one 1024-frame buffer at 48 kHz stereo.
void BM_TapPerBuffer(benchmark::State& state) {
    auto fake = std::make_shared<testing::FakeAudioDevices>();
    fake->format = {48000, 2};
    MicCapture mic(fake);
    AudioStreamPtr stream = mic.start();
    AudioBuffer buffer = AudioBuffer::make(fake->format, 1024);
    for (std::size_t i = 0; i < buffer.samples.size(); ++i) buffer.samples[i] = float(std::sin(i * 0.01));
    for (auto _ : state) {
        // The buffer goes in and is taken out again in the same iteration, so buffers do not pile
        // up in the stream and the cost stays that of a single one.
        fake->current->deliver(buffer);
        benchmark::DoNotOptimize(stream->next());
    }
}
BENCHMARK(BM_TapPerBuffer);

// Three seconds of a 48 kHz stereo microphone: process CPU per second of audio, and memory.
void BM_Listening(benchmark::State& state) {
    for (auto _ : state) {
        // A server of its own, since the shared one is fed 16 kHz mono elsewhere. This benchmark
        // therefore does not depend on the shared server having started.
        testing::PulseTestServer mic48({.rate = 48000, .channels = 2});
        if (QString why = mic48.start(); !why.isEmpty()) return state.SkipWithError(why.toStdString().c_str());
        PulseOptions options;
        options.server = mic48.address();
        MicCapture mic(std::make_shared<PulseAudioDevices>(options));
        AudioStreamPtr stream = mic.start();
        // Read after start(), so connecting is left out. Generating the tone below happens after
        // this reading and is part of the CPU figure.
        const double cpuBefore = cpuSeconds();
        const auto begin = std::chrono::steady_clock::now();
        mic48.feed(tone(48000, 2, 3.0));
        std::uint64_t frames = 0;
        double peakMegabytes = 0;
        // Rounded down to whole 1024-frame buffers: 144,000 / 1024 is 140 in integers, giving
        // 143,360 frames. The remaining 640 do not fill a buffer, and waiting for them could block
        // in next().
        const std::uint64_t fed = 3 * 48000 / 1024 * 1024;
        while (frames < fed) {
            std::optional<AudioBuffer> buffer = stream->next();
            // An empty result means that the stream has ended, so the loop stops early and audio_s
            // shows how much really arrived.
            if (!buffer) break;
            frames += buffer->frames;
            // Sampled once per buffer, so the peak is the highest value seen at those moments.
            // Reading the status file each time also adds a little to the CPU figure.
            peakMegabytes = std::max(peakMegabytes, residentMegabytes());
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        const double cpu = cpuSeconds() - cpuBefore;
        mic.stop();
        state.counters["audio_s"] = double(frames) / 48000;
        state.counters["cpu_percent_of_one_core"] = 100 * cpu / wall;
        state.counters["resident_MB"] = peakMegabytes;
    }
}
BENCHMARK(BM_Listening)->Unit(benchmark::kMillisecond)->Iterations(1);

// stop() while the microphone delivers: it fetches what the server still holds before ending.
void BM_StopLatency(benchmark::State& state) {
    if (!server) return state.SkipWithError("no PulseAudio server");
    MicCapture mic(devices());
    double longest = 0;
    for (auto _ : state) {
        AudioStreamPtr stream = mic.start();
        server->feed(tone(16000, 1, 0.2));
        // Waits for the first buffer, so that stop() meets a stream which is already delivering
        // and not one that is still starting up.
        stream->next();
        const auto begin = std::chrono::steady_clock::now();
        mic.stop();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        state.SetIterationTime(seconds);
        longest = std::max(longest, seconds);
        // Joined after the timing, because the feeder may still be writing while stop() runs,
        // which is the case to be measured. It must be finished before the next iteration feeds
        // again.
        server->joinFeeder();
    }
    state.counters["longest_ms"] = longest * 1000;
}
BENCHMARK(BM_StopLatency)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_FiftyStartsAndStops(benchmark::State& state) {
    if (!server) return state.SkipWithError("no PulseAudio server");
    MicCapture mic(devices());
    for (int i = 0; i < 5; ++i) {  // warm: first connections set up libpulse's own state
        mic.start();
        mic.stop();
    }
    for (auto _ : state) {
        const double before = residentMegabytes();
        for (int i = 0; i < 50; ++i) {
            AudioStreamPtr stream = mic.start();
            server->feed(tone(16000, 1, 0.1));
            stream->next();
            // Here the feeder is joined before stop(), so each cycle ends with its 0.1 seconds of
            // tone written and no feeder left over to blur the memory figure.
            server->joinFeeder();
            mic.stop();
        }
        // Measured after all 50 cycles, with every stream of the loop already released. The value
        // can be negative if memory went back to the system in the meantime.
        state.counters["resident_growth_MB"] = residentMegabytes() - before;
        state.counters["resident_MB"] = residentMegabytes();
    }
}
BENCHMARK(BM_FiftyStartsAndStops)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    server = std::make_unique<testing::PulseTestServer>();
    if (QString why = server->start(); !why.isEmpty()) {
        fprintf(stderr, "no PulseAudio server: %s\n", qPrintable(why));
        // A failed start does not end the program. The pointer becomes null, the benchmarks on the
        // shared server skip themselves, and the per-buffer and listening ones can still run.
        server.reset();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Stops the server while the application object still exists. Left to the static pointer, it
    // would be destroyed only after main had returned.
    server.reset();
}

// Dictation speed, memory and accuracy with the distribution's en-us model:
//   warm: end of the stream to the final text for a 3-second utterance
//   realTimeFactor: conversion (48 kHz stereo to 16 kHz mono) plus recognition, per second of audio
//   raw*: the same two figures for PocketSphinx alone, with the same settings, on the same audio;
//         the run ends with our figures as ratios of these
//   coldLoad: the extra time of the first dictation, when the model is loaded
//   rss: resident memory while recognizing, and its growth across 50 dictations
//   firstDictationWordError: word error of the first dictation after a start, with and without
//         the estimate kept from earlier dictations, against later dictations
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
#include <pocketsphinx.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>

using namespace sorane;

namespace {

const QString systemModels = QStringLiteral("/usr/share/pocketsphinx/model");
// capture() fills exactly two channels in each chunk it cuts, so the channel count here and that
// loop have to change together.
constexpr AudioFormat captureFormat{48000, 2};

// Reads the VmRSS line, which the kernel gives in kB, so 204800 becomes 200 MB. The figure covers
// the whole process, with the cached audio and whatever engines earlier benchmarks left loaded.
// The result is 0 when the line cannot be found.
double residentMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Speech padded to the given length, with at least 0.1 s of quiet before and after.
AudioBuffer speech(const QString& text, double seconds) {
    static QTemporaryDir dir;
    // If synthesis fails the speech is empty, and the caller gets a buffer with no speech in it
    // instead of an error.
    const auto spoken = sorane::testing::synthesizeSpeech(text, dir.path()).value_or(sorane::testing::Speech{16000, {}});
    const auto frames = static_cast<std::uint32_t>(spoken.samples.size());
    const std::uint32_t lead = 1600;
    // With 40000 frames of speech and 3.0 seconds asked, 43200 is less than 48000, so the buffer
    // holds 48000 frames and 6400 of them (0.4 s) follow the speech. With 0 seconds the speech
    // simply gets its 1600 frames on either side.
    const auto total = std::max(frames + 2 * lead, static_cast<std::uint32_t>(16000 * seconds));
    AudioBuffer audio = AudioBuffer::make({16000, 1}, total);
    for (std::uint32_t i = 0; i < frames && i + lead < total; ++i) audio.samples[i + lead] = float(spoken.samples[i]) / 32768.0f;
    return audio;
}

// Resamples 16 kHz mono speech to the capture format and cuts it into buffers of at most 1024
// frames. If the conversion yields nothing, the list is empty.
std::vector<AudioBuffer> capture(const AudioBuffer& audio) {
    AudioConverter up(captureFormat);
    auto whole = up.convert(audio);
    // The converter may still hold the last frames after convert(); flush() hands them over, and
    // without them the end of the audio would be missing. When there is no tail, the converted
    // block is used as it is.
    if (auto tail = up.flush(); whole && tail) {
        AudioBuffer joined = AudioBuffer::make(captureFormat, whole->frames + tail->frames);
        for (int c = 0; c < captureFormat.channels; ++c) {
            std::copy(whole->channel(c), whole->channel(c) + whole->frames, joined.channel(c));
            std::copy(tail->channel(c), tail->channel(c) + tail->frames, joined.channel(c) + whole->frames);
        }
        whole = std::move(joined);
    }
    std::vector<AudioBuffer> buffers;
    // The last chunk is whatever remains: 144000 frames give 140 full chunks and one of 640.
    for (std::uint32_t start = 0; whole && start < whole->frames; start += 1024) {
        const std::uint32_t n = std::min<std::uint32_t>(1024, whole->frames - start);
        AudioBuffer chunk = AudioBuffer::make(captureFormat, n);
        for (int c = 0; c < 2; ++c) std::copy(whole->channel(c) + start, whole->channel(c) + start + n, chunk.channel(c));
        buffers.push_back(std::move(chunk));
    }
    return buffers;
}

// Synthesized once, on first use. The raw decoder gets this buffer and the service gets its
// converted form from utterance(), which is what makes the two sets of figures comparable.
const AudioBuffer& spokenUtterance() {
    static const AudioBuffer audio = speech(QStringLiteral("please send me the report about the weather today"), 3.0);
    return audio;
}

const std::vector<AudioBuffer>& utterance() {
    static const auto buffers = capture(spokenUtterance());
    return buffers;
}

// Figures of this run, for the ratios printed at its end.
std::map<std::string, double>& figures() {
    // The benchmarks write here by name and printRatios() reads after they have all run. A
    // benchmark that was filtered out leaves its key absent.
    static std::map<std::string, double> measured;
    return measured;
}

// Frames are counted per channel, so the channel count plays no part: 144000 frames at 48000 Hz
// are 3 s.
double seconds(const std::vector<AudioBuffer>& buffers) {
    double frames = 0;
    for (const auto& buffer : buffers) frames += buffer.frames;
    return frames / captureFormat.sampleRate;
}

// The catalog path and the models folder point into an empty temporary directory, so models the
// user has installed cannot change the results; the system folder is the one place with a model.
std::shared_ptr<PocketSphinxRecognizer> newEngine() {
    static QTemporaryDir empty;
    return std::make_shared<PocketSphinxRecognizer>(
        SpeechModelLocations{empty.filePath(QStringLiteral("catalog.json")), empty.path(), systemModels});
}

// One engine serves every benchmark that calls this, preloaded on first use so that loading the
// model stays out of their figures. Benchmarks that need an unused engine call newEngine() or
// engineWith() instead.
std::shared_ptr<PocketSphinxRecognizer> warmEngine() {
    static auto engine = [] {
        auto e = newEngine();
        e->preload(QStringLiteral("en-US"));
        return e;
    }();
    return engine;
}

// The stream is filled and closed before anyone reads it, so transcribe() can run to the end on
// the calling thread with no producer beside it.
AudioStreamPtr ended(const std::vector<AudioBuffer>& buffers) {
    auto stream = std::make_shared<AudioBufferStream>();
    for (const auto& buffer : buffers) stream->yield(buffer);
    stream->finish();
    return stream;
}

// Measures only the wait after the speaker stops. The worker transcribes a stream that already
// holds all the audio but is still open; once it has had time to catch up, the stream is closed
// and the time until transcribe() returns is taken.
void warmFinalLatency(benchmark::State& state) {
    SpeechTranscriberService service({}, warmEngine());
    QString text;
    double total = 0;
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
        // Taken before finish(), so waking the worker counts as part of the latency.
        const auto end = std::chrono::steady_clock::now();
        stream->finish();
        // The worker writes text and returned; they may be read here only once join() has come
        // back.
        worker.join();
        const double seconds = std::chrono::duration<double>(returned - end).count();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    state.SetLabel(text.toStdString());
    // Kept in seconds per iteration; printRatios() scales it to milliseconds.
    figures()["finalize"] = total / double(state.iterations());
}
// Manual time keeps the 1.5 s sleep out of the result. The fixed count matters too: left to
// choose, the library would repeat a run of a few milliseconds many times, sleeping each time.
BENCHMARK(warmFinalLatency)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void realTimeFactor(benchmark::State& state) {
    SpeechTranscriberService service({}, warmEngine());
    const double audio = seconds(utterance());
    double spent = 0;
    for (auto _ : state) {
        // The stream is built before the clock starts, so copying the buffers is not counted in
        // the factor.
        auto stream = ended(utterance());
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(service.transcribe(stream, InputLanguage::en));
        spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Ten runs over 3 s of audio that take 6 s in all give 6 / 30 = 0.2; below 1 is faster than
    // the speech itself.
    state.counters["realTimeFactor"] = spent / (audio * static_cast<double>(state.iterations()));
    state.counters["rssMB"] = residentMegabytes();
    figures()["realTimeFactor"] = state.counters["realTimeFactor"];
}
BENCHMARK(realTimeFactor)->Iterations(10)->Unit(benchmark::kMillisecond);

// PocketSphinx alone, as the recognizer sets it up, fed the 16 kHz speech the capture was made from.
class RawDecoder {
public:
    RawDecoder() {
        // The model is used without a check because main() returns early when this same folder has
        // none.
        const auto model = PocketSphinxModel::fromSystemFolder(systemModels + QStringLiteral("/en-us"));
        // These byte arrays need names: cmd_ln_init() gets bare pointers into them, which must
        // stay valid through the call.
        const QByteArray hmm = QFile::encodeName(model->acousticModel), dict = QFile::encodeName(model->dictionary),
                         lm = QFile::encodeName(model->languageModel);
        config_ = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-dict", dict.constData(), "-lm",
                              lm.constData(), "-samprate", "16000", "-fwdflat", "no", "-logfn", "/dev/null", nullptr);
        ps_ = ps_init(config_);
    }
    ~RawDecoder() {
        ps_free(ps_);
        cmd_ln_free_r(config_);
    }
    // A copy would free the same decoder and configuration a second time.
    RawDecoder(const RawDecoder&) = delete;
    RawDecoder& operator=(const RawDecoder&) = delete;

    // Feeds the audio in 1024-sample pieces; returns the seconds spent finishing the utterance.
    double decode(const AudioBuffer& audio, std::string* text = nullptr) {
        std::vector<int16> samples(audio.frames);
        // Clamping first and scaling by 32767 keeps a sample of 1.0 inside the 16-bit range; 32768
        // would not fit.
        for (std::uint32_t i = 0; i < audio.frames; ++i)
            samples[i] = static_cast<int16>(std::lrint(std::clamp(audio.samples[i], -1.0f, 1.0f) * 32767.0f));
        ps_start_stream(ps_);
        ps_start_utt(ps_);
        for (std::size_t at = 0; at < samples.size(); at += 1024)
            ps_process_raw(ps_, samples.data() + at, std::min<std::size_t>(1024, samples.size() - at), FALSE, FALSE);
        // The search has already run on each piece as it was fed (both flags are FALSE), so the
        // time from here covers closing the utterance and fetching the text, the counterpart of
        // what warmFinalLatency measures.
        const auto end = std::chrono::steady_clock::now();
        ps_end_utt(ps_);
        int32 score = 0;
        const char* hypothesis = ps_get_hyp(ps_, &score);
        // PocketSphinx returns null when it recognized nothing. The string belongs to the decoder,
        // so it is copied before the next utterance starts.
        if (text) *text = hypothesis ? hypothesis : "";
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - end).count();
    }

private:
    cmd_ln_t* config_ = nullptr;
    ps_decoder_t* ps_ = nullptr;
};

// The model is loaded on the first call. In the registered order that call comes from
// rawFinalLatency, whose manual time leaves it out, so rawRealTimeFactor, which calls this after
// starting its clock, finds the decoder ready.
RawDecoder& rawDecoder() {
    static RawDecoder decoder;
    return decoder;
}

void rawFinalLatency(benchmark::State& state) {
    std::string text;
    double total = 0;
    for (auto _ : state) {
        const double seconds = rawDecoder().decode(spokenUtterance(), &text);
        state.SetIterationTime(seconds);
        total += seconds;
    }
    state.SetLabel(text);
    figures()["rawFinalize"] = total / double(state.iterations());
}
BENCHMARK(rawFinalLatency)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// Times the whole of decode(), including turning the floats into 16-bit samples. The audio is
// already 16 kHz mono, so unlike realTimeFactor there is no resampling in this figure.
void rawRealTimeFactor(benchmark::State& state) {
    const double audio = spokenUtterance().frames / 16000.0;
    double spent = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        rawDecoder().decode(spokenUtterance());
        spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["realTimeFactor"] = spent / (audio * static_cast<double>(state.iterations()));
    figures()["rawRealTimeFactor"] = state.counters["realTimeFactor"];
}
BENCHMARK(rawRealTimeFactor)->Iterations(10)->Unit(benchmark::kMillisecond);

void memoryAcrossFiftyDictations(benchmark::State& state) {
    SpeechTranscriberService service({}, warmEngine());
    for (auto _ : state) {
        double afterFive = 0;
        for (int i = 1; i <= 50; ++i) {
            service.transcribe(ended(utterance()), InputLanguage::en);
            // The baseline is taken after five dictations so that buffers and caches filled by the
            // first few do not pass for growth: 120 MB here and 123 MB at the end make growthMB 3.
            if (i == 5) afterFive = residentMegabytes();
        }
        state.counters["rssAfter5MB"] = afterFive;
        state.counters["rssAfter50MB"] = residentMegabytes();
        state.counters["growthMB"] = residentMegabytes() - afterFive;
    }
}
BENCHMARK(memoryAcrossFiftyDictations)->Iterations(1)->Unit(benchmark::kSecond);

// Runs the same dictation twice on one engine and reports the difference, so the recognition
// itself cancels out: 2.5 s cold and 0.6 s warm give 1.9 s. Each iteration needs a new engine,
// since a used one has its model loaded. The system's file cache is not dropped between
// iterations.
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

// One speaker through one microphone, saying a fixed set of sentences: flite's voice (no recorded
// human speech ships with the sources) through the headset below.
const QStringList& sentences() {
    // spokenSentences() keeps this order and setWordErrorRate() pairs the two by index. Words are
    // separated by single blanks because that is how they are counted.
    static const QStringList list{
        QStringLiteral("please send me the report about the weather today"),
        QStringLiteral("the meeting has been moved to thursday afternoon"),
        QStringLiteral("i would like a cup of coffee with milk"),
        QStringLiteral("turn off the lights in the kitchen"),
        QStringLiteral("we will meet again tomorrow morning"),
        QStringLiteral("can you call me back in ten minutes"),
        QStringLiteral("the train leaves the station at seven"),
        QStringLiteral("my sister bought a new car last week"),
        QStringLiteral("remember to buy bread on the way home"),
        QStringLiteral("the children are playing in the garden"),
        QStringLiteral("this book is about the history of music"),
        QStringLiteral("open the window and let some fresh air in"),
        QStringLiteral("the doctor said i should rest for a few days"),
        QStringLiteral("we need more paper for the printer upstairs"),
        QStringLiteral("how much does a ticket to london cost"),
        QStringLiteral("the store closes at nine on sundays"),
        QStringLiteral("please write down the address for me"),
        QStringLiteral("it has been raining all night long"),
        QStringLiteral("the new software update fixed the problem"),
        QStringLiteral("she plays the piano every evening"),
        QStringLiteral("put the keys on the table by the door"),
        QStringLiteral("the price of oil went up again today"),
        QStringLiteral("our team won the game by two points"),
        QStringLiteral("send the package before the end of the month"),
    };
    return list;
}

// A cheap headset: its capsule resonates near 2.5 kHz. Speech through it has a cepstral mean far
// from the model's default, which is where the estimate kept from earlier dictations matters.
AudioBuffer throughTheMicrophone(AudioBuffer audio) {
    // The filter is worked out for 16 kHz, so it has to be applied before capture() resamples.
    // Here w is about 0.98 and alpha about 0.21; q = 2 makes the resonance about 1250 Hz wide.
    const double f0 = 2500, q = 2, w = 2 * M_PI * f0 / 16000, alpha = std::sin(w) / (2 * q);
    const double a0 = 1 + alpha, a1 = -2 * std::cos(w), a2 = 1 - alpha;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (float& sample : audio.samples) {
        const double x = sample;
        const double y = (alpha * x - alpha * x2 - a1 * y1 - a2 * y2) / a0;  // band-pass biquad
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        // Half of the dry signal plus twice the band: about 2.5 times the input at 2.5 kHz and
        // close to 0.5 times far away from it.
        sample = static_cast<float>(0.5 * x + 2.0 * y);
    }
    return audio;
}

// Synthesized and filtered once, so each pass over the set hears identical audio. Asking for 0
// seconds leaves just the short quiet at both ends.
const std::vector<std::vector<AudioBuffer>>& spokenSentences() {
    static const auto all = [] {
        std::vector<std::vector<AudioBuffer>> buffers;
        for (const QString& sentence : sentences()) buffers.push_back(capture(throughTheMicrophone(speech(sentence, 0))));
        return buffers;
    }();
    return all;
}

// Holds in memory what an engine saves. The functions from store() point back to this object, so
// it must outlive the engine that uses them and must not be moved meanwhile; below, it is declared
// before that engine each time.
struct Kept {
    std::optional<QByteArray> value;
    SpeechAdaptationStore store() {
        return {[this] { return value; }, [this](const QByteArray& saved) { value = saved; }};
    }
};

std::shared_ptr<PocketSphinxRecognizer> engineWith(SpeechAdaptationStore store) {
    static QTemporaryDir empty;
    return std::make_shared<PocketSphinxRecognizer>(
        SpeechModelLocations{empty.filePath(QStringLiteral("catalog.json")), empty.path(), systemModels}, std::move(store));
}

// Word errors over all sentences, each dictated by `dictate`, as a share of the words.
double setWordErrorRate(const std::function<QString(const std::vector<AudioBuffer>&)>& dictate) {
    double errors = 0, words = 0;
    for (std::size_t i = 0; i < spokenSentences().size(); ++i) {
        const QString& sentence = sentences()[qsizetype(i)];
        const double count = double(sentence.split(QLatin1Char(' ')).size());
        // Each rate is turned back into a number of errors, so long sentences weigh more: 1 error
        // in 9 words and 2 in 8 give 3 / 17, not the mean of the two rates.
        errors += count * sorane::testing::wordErrorRate(sentence, dictate(spokenSentences()[i]));
        words += count;
    }
    return errors / words;
}

// The service is new for each dictation, so anything learned from one to the next is carried by
// the engine and its store.
QString dictate(const std::shared_ptr<RecognizerEngine>& engine, const std::vector<AudioBuffer>& audio) {
    return SpeechTranscriberService({}, engine).transcribe(ended(audio), InputLanguage::en);
}

void firstDictationWordError(benchmark::State& state) {
    for (auto _ : state) {
        // Later dictations: one engine that has heard the whole set once already.
        Kept kept;
        auto running = engineWith(kept.store());
        // The result is dropped: this pass is there to let the engine adapt to the voice and the
        // microphone.
        setWordErrorRate([&](const auto& audio) { return dictate(running, audio); });
        // A copy taken before the second pass, so what that pass saves into kept does not reach
        // the restored engines.
        const std::optional<QByteArray> atQuit = kept.value;
        const double later = setWordErrorRate([&](const auto& audio) { return dictate(running, audio); });
        // First dictations after a start, each on a freshly loaded engine: from the model's
        // defaults, and from the estimate the running engine had kept when it was quit.
        const double cold = setWordErrorRate([&](const auto& audio) { return dictate(engineWith({}), audio); });
        // Each sentence gets its own engine and its own copy of the estimate. With a shared one,
        // later sentences would profit from the earlier ones and no longer be first dictations.
        const double restored = setWordErrorRate([&](const auto& audio) {
            Kept fromQuit{atQuit};
            return dictate(engineWith(fromQuit.store()), audio);
        });
        state.counters["laterWER"] = later;
        state.counters["firstWithoutKeptWER"] = cold;
        state.counters["firstWithKeptWER"] = restored;
        figures()["laterWER"] = later;
        figures()["firstWithoutKeptWER"] = cold;
        figures()["firstWithKeptWER"] = restored;
    }
}
// One iteration is already four passes over 24 sentences, 96 dictations, and 48 of them load a
// model.
BENCHMARK(firstDictationWordError)->Iterations(1)->Unit(benchmark::kSecond);

void printRatios() {
    const auto& f = figures();
    const auto ratio = [&](const char* label, const char* ours, const char* raw, double scale, const char* unit) {
        // Skips the line if either benchmark did not run, and avoids dividing by a raw figure of
        // zero.
        if (!f.count(ours) || !f.count(raw) || !(f.at(raw) > 0)) return;
        // The scale touches only the printed values: 0.012 s against 0.010 s shows as 12.000 ms /
        // 10.000 ms = 1.20.
        std::printf("  %-17s %8.3f %s ours / %8.3f %s raw = %.2f\n", label, f.at(ours) * scale, unit, f.at(raw) * scale,
                    unit, f.at(ours) / f.at(raw));
    };
    std::printf("\nAgainst the raw engine on the same audio, in this run:\n");
    ratio("finalize", "finalize", "rawFinalize", 1000, "ms");
    ratio("real-time factor", "realTimeFactor", "rawRealTimeFactor", 1, "  ");
    // The three word error figures are stored together, so finding one means the others are there.
    if (f.count("laterWER"))
        std::printf("\nWord error on %lld sentences: later dictations %.1f %%, first after a start %.1f %% "
                    "with the kept estimate, %.1f %% without\n",
                    static_cast<long long>(sentences().size()), 100 * f.at("laterWER"), 100 * f.at("firstWithKeptWER"),
                    100 * f.at("firstWithoutKeptWER"));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Checked before any benchmark can use the model. The exit code is 0, so a machine without the
    // model does not count as a failed run.
    if (!PocketSphinxModel::fromSystemFolder(systemModels + QStringLiteral("/en-us"))) {
        std::fprintf(stderr, "the en-us model of pocketsphinx-en-us is not installed\n");
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Has to follow the benchmarks, which fill in the figures as they run.
    printRatios();
    benchmark::Shutdown();
    return 0;
}

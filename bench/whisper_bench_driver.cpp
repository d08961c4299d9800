// Our side of scripts/whisper-bench: one model at one thread count, through the engine the
// application uses. Prints one JSON object.
//
//   whisper_bench_driver --model FOLDER --threads N --clips CLIPS.json [--dictations 50]
//   whisper_bench_driver --model FOLDER --threads N --clips CLIPS.json --floors 0,500,1500
//
// CLIPS.json: [{"id": …, "path": 16-kHz mono 16-bit WAV, "language": "ja"|"en"|"zh-Hans"|"ko"|"es",
// "latency": true|false}, …]. Every clip is transcribed with the audio given at once (its text,
// and the time per second of audio); a latency clip is also fed at the pace of a microphone,
// and the time from its last sample to the text is taken; again with the key let go half a
// second after the clip (quiet fed meanwhile), from the release. The model's load from the page cache
// and the resident memory (idle after the load, over repeated dictations, at the peak) come too.
// With --floors, each clip whole straight through the model at each encoder window floor instead.

#include "audio/whisper_engine.h"
#include "audio/whisper/features.h"
#include "audio/whisper/whisper_model.h"
#include "text/unicode/unicode.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <thread>

extern "C" void openblas_set_num_threads(int);

using namespace sorane;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// VmRSS of this process, MB.
double residentMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

double peakResidentMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

std::vector<float> readWav(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read %s", qPrintable(path));
    const QByteArray bytes = file.readAll();
    // The RIFF chunks up to "data"; the script makes 16-kHz mono 16-bit files.
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        quint32 size = 0;
        std::memcpy(&size, bytes.constData() + at + 4, 4);
        if (id == "data") {
            const auto count = std::min<qsizetype>(size, bytes.size() - at - 8) / 2;
            std::vector<float> samples(static_cast<std::size_t>(count));
            const auto* pcm = reinterpret_cast<const qint16*>(bytes.constData() + at + 8);
            for (qsizetype i = 0; i < count; ++i) samples[std::size_t(i)] = float(pcm[i]) / 32768.0f;
            return samples;
        }
        at += 8 + size + (size & 1);
    }
    qFatal("no data in %s", qPrintable(path));
}

struct Run {
    QString text;
    double endToTextMs = 0;  // from the last sample (or the start, when given at once) to the text
};

// One dictation: the audio in 20 ms buffers, at the microphone's pace when paced.
Run dictate(WhisperEngine& engine, const QString& locale, const std::vector<float>& samples, bool paced) {
    auto results = std::make_shared<RecognitionResults>();
    constexpr std::uint32_t chunk = whisper::sampleRate / 50;
    const Clock::time_point begin = Clock::now();
    std::unique_ptr<Recognition> recognition = engine.start(locale, results);
    for (std::size_t at = 0; at < samples.size(); at += chunk) {
        const auto frames = std::uint32_t(std::min<std::size_t>(chunk, samples.size() - at));
        if (paced) std::this_thread::sleep_until(begin + std::chrono::microseconds(std::int64_t(at) * 1000000 / whisper::sampleRate));
        AudioBuffer buffer = AudioBuffer::make(AudioFormat{whisper::sampleRate, 1}, frames);
        std::copy_n(samples.begin() + std::ptrdiff_t(at), frames, buffer.channel(0));
        recognition->process(buffer);
    }
    if (paced) std::this_thread::sleep_until(begin + std::chrono::microseconds(std::int64_t(samples.size()) * 1000000 / whisper::sampleRate));
    const Clock::time_point end = paced ? Clock::now() : begin;
    recognition->finalize();
    Run run;
    QStringList texts;
    while (std::optional<RecognizedText> piece = results->next()) texts << piece->text;
    run.endToTextMs = msSince(end);
    // The engine's pieces are joined as the application joins them for a space-separated language.
    run.text = texts.join(QLatin1Char(' '));
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString folder, clipsPath;
    int threads = 1, dictations = 0, latencyRepeats = 3;
    QStringList floors;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--model")) folder = args[i + 1];
        else if (args[i] == QLatin1String("--threads")) threads = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--clips")) clipsPath = args[i + 1];
        else if (args[i] == QLatin1String("--dictations")) dictations = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--latency-repeats")) latencyRepeats = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--floors")) floors = args[i + 1].split(QLatin1Char(','));
    }
    if (folder.isEmpty() || clipsPath.isEmpty()) {
        std::fprintf(stderr, "usage: whisper_bench_driver --model FOLDER --threads N --clips CLIPS.json [--dictations N]\n");
        return 2;
    }
    openblas_set_num_threads(threads);
    QFile clipsFile(clipsPath);
    clipsFile.open(QIODevice::ReadOnly);
    const QJsonArray clips = QJsonDocument::fromJson(clipsFile.readAll()).array();

    QJsonObject out;
    out[QStringLiteral("threads")] = threads;
    if (!floors.isEmpty()) {
        // The encoder window's floor: each clip whole, at each floor (frames; 0: the audio alone).
        // The options and the text as a dictation has them (the Mandarin prompt, simplified script).
        const std::unique_ptr<whisper::WhisperModel> model = whisper::WhisperModel::load(folder);
        auto optionsFor = [&model](const QString& locale, int floor) {
            whisper::DecodeOptions options;
            options.language = WhisperEngine::whisperLanguage(locale);
            options.prompt = WhisperEngine::promptTokens(
                [&model](const QString& text) { return model->tokenizer().encode(text); }, {}, locale);
            options.minWindowFrames = floor;
            return options;
        };
        // One untimed pass first, at the default floor and without the fallback so that it stays
        // short: the first call's allocations and page faults belong to no floor.
        if (!clips.isEmpty()) {
            const QJsonObject first = clips.first().toObject();
            whisper::DecodeOptions warm = optionsFor(first[QStringLiteral("language")].toString(), whisper::DecodeOptions{}.minWindowFrames);
            warm.fallback = false;
            (void)model->transcribe(readWav(first[QStringLiteral("path")].toString()), warm);
        }
        for (const QString& floor : floors) {
            QJsonArray texts;
            for (const QJsonValue& value : clips) {
                const QJsonObject clip = value.toObject();
                const QString locale = clip[QStringLiteral("language")].toString();
                const whisper::DecodeOptions options = optionsFor(locale, floor.toInt());
                const std::vector<float> samples = readWav(clip[QStringLiteral("path")].toString());
                const Clock::time_point start = Clock::now();
                const whisper::SegmentResult result = model->transcribe(samples, options);
                const double ms = msSince(start);
                QJsonObject entry;
                entry[QStringLiteral("id")] = clip[QStringLiteral("id")];
                entry[QStringLiteral("text")] =
                    options.language == QLatin1String("zh") ? text::simplifiedChinese(result.text) : result.text;
                entry[QStringLiteral("seconds")] = double(samples.size()) / whisper::sampleRate;
                entry[QStringLiteral("ms")] = ms;
                entry[QStringLiteral("temperature")] = result.temperature;
                entry[QStringLiteral("compression")] = result.compressionRatio;
                texts.append(entry);
            }
            out[floor] = texts;
        }
        std::fputs(QJsonDocument(out).toJson(QJsonDocument::Compact).constData(), stdout);
        std::fputs("\n", stdout);
        return 0;
    }
    out[QStringLiteral("rss_before_load_mb")] = residentMb();
    WhisperEngine engine(nullptr, WhisperEngine::whisperModelLoader(), SpeechModelChoice::ownFolder(folder));
    Clock::time_point start = Clock::now();
    engine.preload(QStringLiteral("ja"));
    out[QStringLiteral("load_ms")] = msSince(start);
    out[QStringLiteral("rss_idle_mb")] = residentMb();

    QJsonArray results;
    std::vector<float> firstLatencyClip;
    QString firstLatencyLocale;
    for (const QJsonValue& value : clips) {
        const QJsonObject clip = value.toObject();
        const std::vector<float> samples = readWav(clip[QStringLiteral("path")].toString());
        const QString locale = clip[QStringLiteral("language")].toString();
        const double seconds = double(samples.size()) / whisper::sampleRate;
        QJsonObject result;
        result[QStringLiteral("id")] = clip[QStringLiteral("id")];
        result[QStringLiteral("seconds")] = seconds;
        const Run once = dictate(engine, locale, samples, false);
        result[QStringLiteral("text")] = once.text;
        result[QStringLiteral("rtf")] = once.endToTextMs / 1000.0 / seconds;
        if (clip[QStringLiteral("latency")].toBool()) {
            std::vector<double> latencies;
            for (int i = 0; i < latencyRepeats; ++i) latencies.push_back(dictate(engine, locale, samples, true).endToTextMs);
            result[QStringLiteral("end_to_text_ms")] = median(latencies);
            // The user lets go of the key a moment after the last word.
            std::vector<float> released = samples;
            released.resize(samples.size() + whisper::sampleRate / 2, 0.0f);
            std::vector<double> late;
            for (int i = 0; i < latencyRepeats; ++i) late.push_back(dictate(engine, locale, released, true).endToTextMs);
            result[QStringLiteral("release_to_text_ms")] = median(late);
            if (firstLatencyClip.empty()) {
                firstLatencyClip = samples;
                firstLatencyLocale = locale;
            }
        }
        results.append(result);
    }
    out[QStringLiteral("clips")] = results;

    // Repeated dictations of the first latency clip: the resident memory after each.
    if (dictations > 0 && !firstLatencyClip.empty()) {
        QJsonArray rss;
        for (int i = 0; i < dictations; ++i) {
            (void)dictate(engine, firstLatencyLocale, firstLatencyClip, false);
            rss.append(residentMb());
        }
        out[QStringLiteral("rss_over_dictations_mb")] = rss;
        out[QStringLiteral("rss_idle_after_mb")] = residentMb();
    }
    out[QStringLiteral("peak_rss_mb")] = peakResidentMb();
    std::fputs(QJsonDocument(out).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputs("\n", stdout);
    return 0;
}

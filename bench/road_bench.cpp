// The running application as a user meets it, on a private desktop (tests/fakes/user_desktop.h),
// printed as figures (run through scripts/road-bench, which builds with optimisation):
//   start → tray icon registered: StatusNotifierItem with a watcher on the bus, and the XEmbed
//     icon under trayer without one (target ≤ 1 s);
//   second tap → paste keystroke seen by the GTK field, 3 s utterance, warm (target ≤ 150 ms and
//     ≤ 1.2 × the raw engine's finalize time on the same audio, measured in the same run);
//   idle CPU of the running application over 60 s (target ≤ 0.1 % of one core);
//   resident memory while listening across 50 dictations (target ≤ 200 MB, flat).
// Options: --starts N, --warm N, --dictations N, --idle-seconds N.

#include "fakes/test_speech_model.h"
#include "fakes/speech_audio.h"
#include "fakes/status_notifier_host.h"
#include "platform/linux/xtest_keys.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "fakes/user_desktop.h"

using namespace sorane;
using namespace sorane::testing;

namespace {

constexpr int rightControlKey = 105;
const QString overlayWindow = QStringLiteral("Sorane");
const QString listeningText = QStringLiteral("右Ctrl で入力");
const QString pastedText = QStringLiteral("入力しました");

struct Options {
    int starts = 5;
    int warm = 10;
    int dictations = 50;
    int idleSeconds = 60;
};

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
double maximum(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}
double milliseconds(std::int64_t nanoseconds) { return double(nanoseconds) / 1e6; }

// Resident memory of a process in MB, from /proc.
double residentMegabytes(qint64 pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// User plus system CPU time of a process in seconds, from /proc/<pid>/stat.
double cpuSeconds(qint64 pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The command name may hold blanks: count the fields after its closing parenthesis.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

class Bench {
public:
    explicit Bench(Options options) : options_(options) {}

    int run() {
        QString why;
        modelFolder_ = testSpeechModelFolder(&why);
        if (modelFolder_.isEmpty()) return skip(why.toUtf8().constData());
        if (const QString why = desktop_.start(); !why.isEmpty()) return skip(why.toUtf8().constData());
        keys_ = std::make_unique<XTestKeys>(desktop_.display());
        const auto sentence = synthesizeSpeech(QStringLiteral("please send me the report about the weather today"), files_.path());
        const auto phrase = synthesizeSpeech(QStringLiteral("open the window"), files_.path());
        if (!sentence || !phrase) return skip("flite cannot synthesize speech");

        trayStarts();
        pasteLatency(*sentence);
        memoryAndIdle(*phrase);
        return 0;
    }

private:
    QString modelFolder_;  // the test model, as a folder of the user's own
    static int skip(const char* why) {
        std::printf("skipped: %s\n", why);
        return 0;
    }

    void startSorane(const QStringList& arguments) {
        sorane_ = std::make_unique<LineProcess>();
        sorane_->start(QStringLiteral(SORANE_EXECUTABLE), arguments, desktop_.environment(desktop_.newHome()));
    }
    void stopSorane() {
        if (!sorane_) return;
        sorane_->stop();
        sorane_.reset();
    }

    // The time from the start of the process to its icon in the tray, both ways a desktop hosts it.
    void trayStarts() {
        std::vector<double> notifier, embedded;
        {
            auto bus = QDBusConnection::connectToBus(QString::fromUtf8(desktop_.busAddress()), QStringLiteral("watcher"));
            StatusNotifierWatcher watcher(bus);
            if (!watcher.registerOnBus()) std::printf("cannot play the StatusNotifierWatcher\n");
            for (int i = 0; i < options_.starts; ++i) {
                const std::size_t before = watcher.items().size();
                std::int64_t registered = 0;
                QObject::connect(&watcher, &StatusNotifierWatcher::itemRegistered, &watcher,
                                 [&] { registered = monotonicNow(); }, Qt::SingleShotConnection);
                const std::int64_t begin = monotonicNow();
                startSorane({});
                if (waitUntil([&] { return watcher.items().size() > before; }, 10000) && registered)
                    notifier.push_back(milliseconds(registered - begin));
                stopSorane();
            }
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("watcher"));
        for (int i = 0; i < options_.starts; ++i) {
            const std::int64_t begin = monotonicNow();
            startSorane({});
            if (waitUntil([&] { return desktop_.x().hasTrayIcon("sorane"); }, 10000))
                embedded.push_back(milliseconds(monotonicNow() - begin));
            stopSorane();
        }
        std::printf("start → tray icon registered, StatusNotifierItem: median %.0f ms, max %.0f ms (%zu of %d starts)  "
                    "[target ≤ 1000 ms]\n",
                    median(notifier), maximum(notifier), notifier.size(), options_.starts);
        std::printf("start → tray icon embedded, XEmbed under trayer: median %.0f ms, max %.0f ms (%zu of %d starts)  "
                    "[target ≤ 1000 ms]\n",
                    median(embedded), maximum(embedded), embedded.size(), options_.starts);
        std::fflush(stdout);
    }

    // Sorane in English with its tray, the GTK field focused, the overlay watched.
    bool startForDictation() {
        const QProcessEnvironment environment = desktop_.environment(desktop_.newHome());
        watch_ = std::make_unique<OverlayWatch>();
        if (!watch_->start(QStringLiteral(SORANE_ROAD_APPS "/overlay_watch.py"), environment, QStringLiteral("Sorane"))) return false;
        sorane_ = std::make_unique<LineProcess>();
        if (!sorane_->start(QStringLiteral(SORANE_EXECUTABLE), {QStringLiteral("-language"), QStringLiteral("en"), QStringLiteral("-speechModel"), modelFolder_}, environment))
            return false;
        if (!waitUntil([&] { return desktop_.x().hasTrayIcon("sorane"); }, 20000)) return false;
        // The launch window takes the focus when it comes up: the user clicks into the field after it.
        if (!waitUntil([&] { return desktop_.x().activeWindowIsOf("sorane"); }, 20000)) return false;
        field_ = std::make_unique<TextField>();
        if (!field_->start(QStringLiteral(SORANE_GTK_FIELD), environment)) return false;
        desktop_.x().activate(field_->window());
        return waitUntil([&] { return field_->focused(); }, 10000) && field_->copy(QStringLiteral("before"));
    }

    struct Dictation {
        bool ok = false;
        std::int64_t stopped = 0;  // the second tap went up
        std::int64_t pasted = 0;   // the field saw Ctrl+V
        double listeningRss = 0;
    };

    Dictation dictate(const std::vector<std::int16_t>& samples) {
        Dictation d;
        field_->clear();
        const std::int64_t begin = monotonicNow();
        keys_->tap(rightControlKey);
        keys_->sync();
        if (!watch_->waitForText(overlayWindow, listeningText, begin, 15000)) return d;
        const std::int64_t end = desktop_.microphone().say(samples);
        if (!desktop_.microphone().waitWritten(end, int(samples.size() * 1000 / 16000) + 10000)) return d;
        d.listeningRss = residentMegabytes(sorane_->pid());
        // Noted before the tap: the application may answer it before sync() returns here.
        d.stopped = monotonicNow();
        keys_->tap(rightControlKey);
        keys_->sync();
        if (!watch_->waitForText(overlayWindow, pastedText, d.stopped, 30000)) return d;
        const auto pastes = field_->pastes();
        if (pastes.empty()) return d;
        d.pasted = pastes.back();
        d.ok = true;
        return d;
    }

    // The engine alone on the same audio, fed whole and warm. It closes an utterance at a pause,
    // so finalize alone has little left to do; what it owes after the speech ends is the
    // processing of the pause that follows (where it closes the phrase) plus finalize.
    struct RawTimes {
        std::vector<double> finalize;
        std::vector<double> afterSpeech;
    };
    RawTimes rawEngine(const std::vector<std::int16_t>& samples, std::size_t speechEnd, int runs) {
        auto engine = testSpeechEngine();
        engine->preload(QStringLiteral("en"));
        RawTimes out;
        for (int i = 0; i < runs; ++i) {
            auto results = std::make_shared<RecognitionResults>();
            auto recognition = engine->start(QStringLiteral("en"), results);
            std::int64_t speechEnded = 0;
            for (std::size_t at = 0; at < samples.size(); at += 1024) {
                if (!speechEnded && at + 1024 > speechEnd) speechEnded = monotonicNow();
                const auto n = std::uint32_t(std::min<std::size_t>(1024, samples.size() - at));
                AudioBuffer buffer = AudioBuffer::make({16000, 1}, n);
                for (std::uint32_t k = 0; k < n; ++k) buffer.samples[k] = float(samples[at + k]) / 32768.0f;
                recognition->process(buffer);
            }
            const std::int64_t begin = monotonicNow();
            recognition->finalize();
            const std::int64_t end = monotonicNow();
            out.finalize.push_back(milliseconds(end - begin));
            out.afterSpeech.push_back(milliseconds(end - speechEnded));
        }
        return out;
    }

    void pasteLatency(const Speech& sentence) {
        // The tap follows the speech closely, as a user's does: the recognizer still has the
        // phrase open and its final search to do, in the application as in the raw engine.
        const auto samples = utterance(sentence, 0.3, 0.3);
        if (!startForDictation()) {
            std::printf("tap → paste: sorane did not come up for dictation\n%s\n", sorane_ ? sorane_->errors().toUtf8().constData() : "");
            stopAll();
            return;
        }
        dictate(samples);  // the first one warms the model and the caches
        std::vector<double> latencies;
        for (int i = 0; i < options_.warm; ++i) {
            const Dictation d = dictate(samples);
            if (d.ok) latencies.push_back(milliseconds(d.pasted - d.stopped));
        }
        const std::size_t speechEnd = std::size_t(0.3 * 16000) + sentence.samples.size();
        const RawTimes raw = rawEngine(samples, speechEnd, options_.warm);
        const std::vector<double>& finalize = raw.finalize;
        const double ratio = median(finalize) > 0 ? median(latencies) / median(finalize) : 0;
        const double afterRatio = median(raw.afterSpeech) > 0 ? median(latencies) / median(raw.afterSpeech) : 0;
        std::printf("second tap → paste keystroke at the field, %.1f s of speech (%.1f s with the pauses), warm: "
                    "median %.1f ms, max %.1f ms (%zu of %d)  [target ≤ 150 ms]\n",
                    sentence.seconds(), double(samples.size()) / 16000, median(latencies), maximum(latencies),
                    latencies.size(), options_.warm);
        std::printf("raw engine finalize on the same audio, fed whole: median %.2f ms, max %.2f ms; tap → paste is "
                    "%.1f × that, %.1f ms above it  [target ≤ 1.2 ×]\n",
                    median(finalize), maximum(finalize), ratio, median(latencies) - median(finalize));
        std::printf("raw engine from the end of the speech (the 0.3 s pause processed, then finalize): median %.1f ms, "
                    "max %.1f ms; tap → paste is %.2f × that\n",
                    median(raw.afterSpeech), maximum(raw.afterSpeech), afterRatio);
        std::fflush(stdout);
        stopAll();
    }

    void memoryAndIdle(const Speech& phrase) {
        const auto samples = utterance(phrase);
        if (!startForDictation()) {
            std::printf("memory: sorane did not come up for dictation\n");
            stopAll();
            return;
        }
        std::vector<double> rss;
        for (int i = 0; i < options_.dictations; ++i) {
            const Dictation d = dictate(samples);
            if (d.ok) rss.push_back(d.listeningRss);
        }
        if (!rss.empty()) {
            const std::size_t tail = std::min<std::size_t>(5, rss.size());
            const double first = median(std::vector<double>(rss.begin(), rss.begin() + std::ptrdiff_t(tail)));
            const double last = median(std::vector<double>(rss.end() - std::ptrdiff_t(tail), rss.end()));
            std::printf("resident memory while listening over %zu dictations: first %.1f MB, max %.1f MB, last %.1f MB; "
                        "median of the last five minus the first five %+.1f MB  [target ≤ 200 MB, flat]\n",
                        rss.size(), rss.front(), maximum(rss),
                        rss.back(), last - first);
            QStringList trend;
            for (std::size_t i = 0; i < rss.size(); i += std::max<std::size_t>(1, rss.size() / 10))
                trend << QStringLiteral("#%1 %2").arg(i + 1).arg(rss[i], 0, 'f', 1);
            std::printf("  while listening, by dictation (MB): %s\n", qPrintable(trend.join(QStringLiteral(", "))));
        } else {
            std::printf("resident memory while listening: no dictation completed\n");
        }
        std::fflush(stdout);

        // Idle: the tray, the key monitor, the loops and the sound-server monitoring, nothing else.
        waitUntil([&] {
            const auto overlay = desktop_.x().notificationWindowOf("sorane");
            return !overlay || !overlay->viewable;
        }, 5000);
        const double before = cpuSeconds(sorane_->pid());
        const std::int64_t begin = monotonicNow();
        QEventLoop idle;
        QTimer::singleShot(options_.idleSeconds * 1000, &idle, &QEventLoop::quit);
        idle.exec();
        const double spent = cpuSeconds(sorane_->pid()) - before;
        const double wall = double(monotonicNow() - begin) / 1e9;
        std::printf("idle CPU over %.0f s: %.3f %% of one core (%.2f s of CPU); resident memory idle %.1f MB  "
                    "[target ≤ 0.1 %%]\n",
                    wall, 100 * spent / wall, spent, residentMegabytes(sorane_->pid()));
        std::fflush(stdout);
        stopAll();
    }

    void stopAll() {
        field_.reset();
        watch_.reset();
        stopSorane();
    }

    Options options_;
    QTemporaryDir files_;
    UserDesktop desktop_;
    std::unique_ptr<XTestKeys> keys_;
    std::unique_ptr<LineProcess> sorane_;
    std::unique_ptr<OverlayWatch> watch_;
    std::unique_ptr<TextField> field_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options options;
    const QStringList arguments = app.arguments();
    auto value = [&](const char* name, int fallback) {
        const qsizetype at = arguments.indexOf(QString::fromLatin1(name));
        return at >= 0 && at + 1 < arguments.size() ? arguments[at + 1].toInt() : fallback;
    };
    options.starts = value("--starts", options.starts);
    options.warm = value("--warm", options.warm);
    options.dictations = value("--dictations", options.dictations);
    options.idleSeconds = value("--idle-seconds", options.idleSeconds);
    return Bench(options).run();
}

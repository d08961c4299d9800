// The listening overlay on a private X server with a compositing manager: what its 24 meter
// ticks a second and the waveform they move cost this process (and the X server) while the
// user speaks, against a level that does not move and the pill hidden. QT_QUICK_BACKEND picks
// the renderer (software, or unset for OpenGL); SORANE_BENCH_PLAIN=1 leaves the compositing
// manager out.
#include "fakes/child_process.h"
#include "fakes/xvfb_server.h"
#include "ui/listening_overlay.h"
#include "ui/quick_overlay_panel.h"

#include <benchmark/benchmark.h>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QQuickView>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>

// X headers last: their macros (None, Bool, Status...) would clash with Qt's names.
#include <X11/Xlib.h>

namespace {

using namespace sorane;

sorane::testing::XvfbServer* xvfb = nullptr;

// A microphone whose level swings like speech, so the bars move on every tick.
class SpeakingAudio final : public AudioSource {
public:
    AudioStreamPtr start() override { return std::make_shared<AudioBufferStream>(); }
    void stop() override {}
    float level() const override {
        ++reads;
        if (steady) return 0.1f;
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        return float(0.02 + 0.2 * std::abs(std::sin(7.1 * t) * std::sin(2.3 * t)));
    }
    std::optional<TimePoint> lastVoice() const override { return std::nullopt; }
    mutable long reads = 0;
    bool steady = false;
};

struct Rig {
    MemoryPreferences defaults;
    VoiceInputSettings settings{defaults, [] { return true; }};
    std::shared_ptr<SpeakingAudio> audio = std::make_shared<SpeakingAudio>();
    VoiceInputController controller{settings, audio, nullptr, nullptr, VoiceInputController::Wiring{}};
    std::unique_ptr<ListeningOverlay> overlay = makeDesktopListeningOverlay({settings, controller, defaults, SystemClock::shared()});
    long frames = 0;
    Rig() {
        QObject::connect(&static_cast<QuickOverlayPanel&>(overlay->panel()).view(), &QQuickWindow::frameSwapped,
                         [this] { ++frames; });
    }
};

double processSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU seconds the X server has used, from /proc.
double serverSeconds() {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(xvfb->processId()));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// A loop of its own: quitting the application's would close its windows.
void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void measure(benchmark::State& state, bool listening, bool steady = false) {
    Rig rig;
    rig.audio->steady = steady;
    if (listening) rig.overlay->show(OverlayContent::listening());
    runFor(500);  // the window is up and the first frames are drawn
    double cpu = 0, server = 0;
    long frames = 0, reads = 0;
    for (auto _ : state) {
        const double cpuBefore = processSeconds(), serverBefore = serverSeconds();
        const long framesBefore = rig.frames, readsBefore = rig.audio->reads;
        runFor(1000);
        cpu += processSeconds() - cpuBefore;
        server += serverSeconds() - serverBefore;
        frames += rig.frames - framesBefore;
        reads += rig.audio->reads - readsBefore;
    }
    const double n = double(state.iterations());
    state.counters["cpu_percent"] = benchmark::Counter(cpu * 100 / n);
    state.counters["xserver_cpu_percent"] = benchmark::Counter(server * 100 / n);
    state.counters["frames_per_s"] = benchmark::Counter(double(frames) / n);
    state.counters["ticks_per_s"] = benchmark::Counter(double(reads) / n);
}

// One second of listening: 24 samples, the bars moving between them.
void BM_ListeningSecond(benchmark::State& state) { measure(state, true); }
BENCHMARK(BM_ListeningSecond)->Unit(benchmark::kMillisecond)->Iterations(5);

// Listening to a level that does not change: the meter's own cost, with nothing to redraw.
void BM_SteadyLevelSecond(benchmark::State& state) { measure(state, true, true); }
BENCHMARK(BM_SteadyLevelSecond)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same second with the pill hidden: what the rest of the process costs anyway.
void BM_HiddenSecond(benchmark::State& state) { measure(state, false); }
BENCHMARK(BM_HiddenSecond)->Unit(benchmark::kMillisecond)->Iterations(3);

bool waitForCompositor(const QByteArray& display) {
    Display* x = XOpenDisplay(display.constData());
    if (!x) return false;
    const Atom selection = XInternAtom(x, "_NET_WM_CM_S0", False);
    QDeadlineTimer deadline(5000);
    bool owned = false;
    while (!(owned = XGetSelectionOwner(x, selection) != 0) && !deadline.hasExpired()) usleep(10000);
    XCloseDisplay(x);
    return owned;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    sorane::testing::XvfbServer server;
    if (!server.start()) {
        std::fprintf(stderr, "no X server: %s\n", qPrintable(server.error()));
        return 1;
    }
    xvfb = &server;
    qputenv("DISPLAY", server.displayName());
    qputenv("QT_QPA_PLATFORM", "xcb");
    // SORANE_BENCH_PLAIN=1 measures without a compositing manager (the window cut to the pill).
    pid_t compositor = qEnvironmentVariableIsSet("SORANE_BENCH_PLAIN") ? -1 : sorane::testing::spawn({QStringLiteral("xcompmgr")}, -1);
    QGuiApplication app(argc, argv);
    // Measured with the compositing manager in place, as on a usual desktop.
    if (compositor <= 0 || !waitForCompositor(server.displayName())) std::fprintf(stderr, "measuring without a compositing manager\n");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sorane::testing::stopProcess(compositor);
    return 0;
}

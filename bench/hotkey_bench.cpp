// The trigger key on a private X server: how long from the key's release to the tap reaching
// the model, and what the monitor costs while no key moves.
#include "fakes/xvfb_server.h"
#include "keys/hotkey_monitor.h"
#include "platform/linux/keyboard_xi2.h"
#include "platform/linux/xtest_keys.h"
#include "platform/preferences.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTimer>

#include <sys/resource.h>
#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

using namespace sorane;
using Clock = std::chrono::steady_clock;

constexpr int rightCommandKeycode = 134;

// Not owned. It points to the server on main's stack and is set before the benchmarks run; a Rig
// dereferences it while being built, so none may be created earlier.
sorane::testing::XvfbServer* xvfb = nullptr;

void waitFor(const bool& flag) {
    while (!flag) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The monitor is declared last because it uses the settings, and its callbacks write to down,
// tapped and tappedAt through this. All of these must exist before it and are destroyed after it.
// The callbacks also mean that a Rig has to stay at one address.
struct Rig {
    MemoryPreferences defaults;
    VoiceInputSettings settings{defaults, [] { return true; }};
    XTestKeys keys{xvfb->displayName()};
    bool down = false;
    bool tapped = false;
    Clock::time_point tappedAt;
    HotkeyMonitor monitor{settings, std::make_shared<Xi2KeyboardEventSource>(xvfb->displayName()),
                          [this](TapAction a) {
                              if (a == TapAction::tap) {
                                  // The time is taken inside the callback, so what the waiting
                                  // loop needs to notice the flag is not part of the figure.
                                  tappedAt = Clock::now();
                                  tapped = true;
                              }
                          },
                          [] {}, [this](bool d) { down = d; }};
    Rig() {
        settings.setKey(TriggerKey::rightCommand);
        settings.setMode(PressMode::toggle);
        monitor.start();
    }
};

// Release of the trigger key sent to the server, until onAction(tap) has run in this process.
void BM_ReleaseToTap(benchmark::State& state) {
    Rig rig;
    // Checked up front because waitFor has no time limit: with no events arriving, the first wait
    // would never end.
    if (!rig.monitor.isWatching() || !rig.keys.isUsable()) {
        state.SkipWithError("the X server cannot be watched");
        return;
    }
    std::vector<double> samples;
    for (auto _ : state) {
        rig.tapped = false;
        rig.keys.press(rightCommandKeycode);
        // The press must have come all the way through before the release is sent. Otherwise the
        // sample would also contain the handling of the press.
        waitFor(rig.down);
        const Clock::time_point sent = Clock::now();
        rig.keys.release(rightCommandKeycode);
        waitFor(rig.tapped);
        const double seconds = std::chrono::duration<double>(rig.tappedAt - sent).count();
        samples.push_back(seconds);
        state.SetIterationTime(seconds);
    }
    std::sort(samples.begin(), samples.end());
    if (samples.empty()) return;
    // The samples are sorted, so a percentile is an index. With 500 of them p50 is number 250 and
    // p99 number 495, counted from 0, which leaves four larger values. The integer division keeps
    // both indices below the size for any non-empty list.
    state.counters["p50_us"] = samples[samples.size() / 2] * 1e6;
    state.counters["p99_us"] = samples[samples.size() * 99 / 100] * 1e6;
    state.counters["max_us"] = samples.back() * 1e6;
}
BENCHMARK(BM_ReleaseToTap)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(500);

// One second of the event loop with the monitor installed and no key moving.
void BM_IdleSecond(benchmark::State& state) {
    Rig rig;
    if (!rig.monitor.isWatching()) {
        state.SkipWithError("the X server cannot be watched");
        return;
    }
    double cpuSeconds = 0;
    long switches = 0;
    for (auto _ : state) {
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        // Ends the event loop started on the next line after one second. The timer's own wakeup is
        // therefore part of the figures.
        QTimer::singleShot(1000, QCoreApplication::instance(), &QCoreApplication::quit);
        QCoreApplication::exec();
        getrusage(RUSAGE_SELF, &after);
        auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
        // User and system time are added. RUSAGE_SELF covers all threads of the process, so work
        // done on a thread other than this one counts too.
        cpuSeconds +=
            seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_stime);
        // Context switches, voluntary and forced, stand in for wakeups: a thread that sleeps until
        // something happens makes a voluntary switch each time it goes to sleep.
        switches += (after.ru_nvcsw - before.ru_nvcsw) + (after.ru_nivcsw - before.ru_nivcsw);
    }
    // The sums run over all iterations of about a second each, so dividing by their number gives a
    // value per second.
    state.counters["cpu_ms_per_s"] = benchmark::Counter(cpuSeconds * 1e3 / static_cast<double>(state.iterations()));
    state.counters["wakeups_per_s"] =
        benchmark::Counter(static_cast<double>(switches) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_IdleSecond)->Unit(benchmark::kMillisecond)->Iterations(3);

// The monitor's own work for one event, without any X server.
class DirectSource final : public KeyboardEventSource {
public:
    bool install(Handler h) override {
        // Keeping the handler lets the benchmark call it directly, as a real source would for an
        // incoming event.
        handler = std::move(h);
        return true;
    }
    void uninstall() override { handler = {}; }
    Handler handler;
};

void BM_HandleOneEvent(benchmark::State& state) {
    MemoryPreferences defaults;
    VoiceInputSettings settings(defaults, [] { return true; });
    auto source = std::make_shared<DirectSource>();
    int taps = 0;
    HotkeyMonitor monitor(
        settings, source, [&](TapAction) { ++taps; }, [] {}, [](bool) {});
    monitor.start();
    double time = 0;
    bool down = false;
    for (auto _ : state) {
        // Two iterations make one full press and release, and the reported time is the mean of the
        // two. The event time is made up and moves on by 0.1 per event, so event times always
        // increase however fast the loop runs.
        down = !down;
        time += 0.1;
        source->handler({KeyboardEvent::Type::flagsChanged, keycode::function, down ? modifier::function : 0u, time});
    }
    benchmark::DoNotOptimize(taps);
}
BENCHMARK(BM_HandleOneEvent);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    sorane::testing::XvfbServer server;
    if (!server.start()) {
        std::fprintf(stderr, "no X server: %s\n", qPrintable(server.error()));
        return 1;
    }
    // Set only after the server has started. The server is a local of main and so outlives every
    // benchmark that reads this pointer.
    xvfb = &server;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

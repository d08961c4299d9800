// From the start of the sorane process to its tray icon registered with the desktop shell's
// StatusNotifierWatcher, on a private X server and session bus, fresh home each time.

#include "fakes/session_bus.h"
#include "fakes/status_notifier_host.h"
#include "fakes/xvfb_server.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QTimer>
#include <benchmark/benchmark.h>

using namespace sorane::testing;

// Setup happens once per argument; an iteration then launches the program and times it until the
// watcher's item list grows. A missing X server, bus or watcher skips the benchmark with an error.
static void TrayRegisteredAfterStart(benchmark::State& state) {
    QTemporaryDir directory;
    XvfbServer xvfb;
    PrivateSessionBus bus;
    if (!xvfb.start() || !bus.start(directory.path())) {
        state.SkipWithError("no Xvfb or session bus");
        return;
    }
    // QtDBus keeps connections by name and returns the existing one for a name in use, so
    // watcher-0 and watcher-1 keep the two arguments on their own buses.
    StatusNotifierWatcher watcher(QDBusConnection::connectToBus(QString::fromUtf8(bus.address()), QStringLiteral("watcher-%1").arg(state.range(0))));
    if (!watcher.registerOnBus()) {
        state.SkipWithError("the watcher cannot register");
        return;
    }
    int run = 0;
    for (auto _ : state) {
        const QString home = directory.filePath(QStringLiteral("home-%1").arg(++run));
        // The copied environment carries the offscreen platform that main sets, so the child needs
        // xcb put back to reach the X server.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromUtf8(xvfb.displayName()));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(bus.address()));
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + home + QStringLiteral("/none"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // 0: under the test harness (nothing starts but the tray); 1: a user's first start, with
        // the key monitor, the loops, the model check and the guide window.
        if (state.range(0) == 0) env.insert(QStringLiteral("XCTestConfigurationFilePath"), QStringLiteral("/dev/null"));
        else env.remove(QStringLiteral("XCTestConfigurationFilePath"));
        QProcess app;
        app.setProcessEnvironment(env);
        // Items of earlier iterations may still be listed, so success is growth over this count,
        // not a list that isn't empty.
        const std::size_t before = watcher.items().size();
        QElapsedTimer timer;
        timer.start();
        app.start(QStringLiteral(SORANE_EXECUTABLE), {});
        QEventLoop loop;
        QObject::connect(&watcher, &StatusNotifierWatcher::itemRegistered, &loop, &QEventLoop::quit);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        // An item already registered would send no further signal to wake the loop, so the count
        // is checked before waiting. It is checked again afterwards because the 20 s timer ends
        // the loop too.
        if (watcher.items().size() == before) loop.exec();
        if (watcher.items().size() == before) {
            state.SkipWithError("no tray item registered");
            break;
        }
        // Read before terminate, so shutdown stays out of the figure; 250,000,000 ns is reported
        // as 0.25 s.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        app.terminate();
        app.waitForFinished(10000);
    }
}
BENCHMARK(TrayRegisteredAfterStart)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv) {
    // Must precede QApplication, which picks its platform plugin on construction.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

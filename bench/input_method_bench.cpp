// Stop → text in the field: how long from the insert call until the text is in a real GTK field,
// through fcitx5 with our addon against the clipboard path, in one run; and how long the
// clipboard is not the user's meanwhile (from our take-over to the end of the restore; never
// touched through the input method). Real: Xvfb, a private session bus, fcitx5 with only our
// addon and the keyboard engine, the tests' GTK field (on fcitx5's IM module for the commit, on
// GTK's own for the paste), another client owning the user's clipboard, QClipboard and XTest.
// The time the text arrived is the field's own: the CLOCK_MONOTONIC time of the change that put
// it there, as gtk_field.py reports it.
// Also the trigger key's release (right Ctrl, through XTest) until the tap reaches the model,
// as the addon reports the key of the focused field on the session bus against XI2's raw
// events, on the same display in the same run.

#include "keys/hotkey_monitor.h"
#include "paste_desktop/desktop_session.h"
#include "platform/linux/keyboard_fcitx5.h"
#include "platform/linux/keyboard_xi2.h"
#include "platform/linux/xtest_keys.h"
#include "platform/preferences.h"
#include "platform/linux/input_method_fcitx5.h"
#include "platform/linux/paste_xtest.h"
#include "platform/linux/pasteboard_qt.h"
#include "text/text_inserter.h"

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>

// Xlib defines Bool and Status as macros: after every Qt header.
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;
using sorane::desktop::Helper;
using sorane::desktop::Session;

const QString dictated = QStringLiteral("音声入力のベンチマークで書いた文です。");
const QByteArray usersText = QStringLiteral("前のクリップボード").toUtf8();
// The restore wait the application uses.
constexpr auto restoreDelay = 500ms;
QString qtFieldPath;

// Medians by benchmark name, for the ratio at the end.
std::map<std::string, double> medians;

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The real clipboard, noting when we clear it: the first clear is our take-over, the second the
// start of the restore, whose write ends the time the clipboard was not the user's.
class TimedPasteboard final : public sorane::Pasteboard {
public:
    explicit TimedPasteboard(sorane::Pasteboard& real) : real_(real) {}
    std::vector<Steady::time_point> clears, writes;

    void forget() {
        clears.clear();
        writes.clear();
    }
    std::vector<std::shared_ptr<sorane::PasteboardItem>> pasteboardItems(std::chrono::milliseconds timeout) override {
        return real_.pasteboardItems(timeout);
    }
    void clearContents() override {
        clears.push_back(Steady::now());
        real_.clearContents();
    }
    bool writeObjects(const std::vector<sorane::PasteboardContent>& items) override {
        const bool ok = real_.writeObjects(items);
        writes.push_back(Steady::now());
        return ok;
    }
    long changeCount() const override { return real_.changeCount(); }
    long readCount() const override { return real_.readCount(); }
    void expectReader(unsigned long window) override { real_.expectReader(window); }
    void setObserver(std::function<void()> observer) override { real_.setObserver(std::move(observer)); }

private:
    sorane::Pasteboard& real_;
};

// fcitx5 with our addon from the build tree, on the session's private bus, and the fields.
class Rig {
public:
    QString whyNot, noInputMethod;  // why nothing runs, why the input method path does not
    sorane::QtPasteboard clipboard;
    TimedPasteboard timed{clipboard};
    sorane::XTestPaste paste;
    std::unique_ptr<sorane::Fcitx5InputMethod> inputMethod;
    std::unique_ptr<Helper> imField, plainField, owner;

    Rig() { whyNot = start(); }
    ~Rig() {
        imField.reset();
        plainField.reset();
        owner.reset();
        if (fcitx5_.state() != QProcess::NotRunning) {
            fcitx5_.terminate();
            if (!fcitx5_.waitForFinished(3000)) fcitx5_.kill();
            fcitx5_.waitForFinished(3000);
        }
        if (x_) XCloseDisplay(x_);
    }
    bool ready() const { return whyNot.isEmpty(); }

    // Without a window manager we give the focus; the field tells when its focus event came.
    // Through the input method, also until fcitx5's input context of the field has it.
    bool focus(Helper& field, bool inputContext) {
        const auto id = field.ask("window");
        if (!id) return false;
        QDeadlineTimer deadline(10000);
        bool focused = false;
        while (!focused && !deadline.hasExpired()) {
            XSetInputFocus(x_, id->toULong(), RevertToParent, CurrentTime);
            XSync(x_, False);
            focused = field.ask("await-focus 500") == QByteArray("yes");
        }
        return focused &&
               (!inputContext ||
                sorane::desktop::waitUntil(
                    [&] { return QCoro::waitFor(inputMethod->commit(QString())) == sorane::CommitAnswer::delivered; },
                    10000));
    }
    // The user's clipboard, owned by another client, and seen here as changed.
    bool giveClipboardToOwner() {
        const long count = clipboard.changeCount();
        return owner->ask("own") == QByteArray("ok") &&
               sorane::desktop::waitForClipboardChange([&] { return clipboard.changeCount() != count; }, 10000);
    }
    bool usersClipboardIsBack() {
        const auto items = clipboard.pasteboardItems(1000ms);
        return !items.empty() && items[0]->data(QStringLiteral("text/plain"), 1000ms) == usersText;
    }

private:
    // Empty when everything is up, or why not.
    QString start() {
        x_ = XOpenDisplay(nullptr);
        if (!x_) return QStringLiteral("cannot open the X display");
        owner = std::make_unique<Helper>(qtFieldPath, QStringList{});
        if (!owner->started() || owner->readReply() != QByteArray("ready"))
            return QStringLiteral("the clipboard owner did not start");
        QProcessEnvironment plain;
        plain.insert(QStringLiteral("GTK_IM_MODULE"), QStringLiteral("gtk-im-context-simple"));
        plainField = startGtk(plain);
        if (!plainField) return QStringLiteral("the GTK field did not start");
        noInputMethod = startFcitx5();
        if (noInputMethod.isEmpty()) {
            QProcessEnvironment im;
            im.insert(QStringLiteral("GTK_IM_MODULE"), QStringLiteral("fcitx"));
            imField = startGtk(im);
            if (!imField) noInputMethod = QStringLiteral("the GTK field on fcitx5's IM module did not start");
        }
        return {};
    }

    QString startFcitx5() {
        if (QStandardPaths::findExecutable(QStringLiteral("fcitx5")).isEmpty())
            return QStringLiteral("fcitx5 is not installed");
        if (!QFileInfo::exists(QStringLiteral(SORANE_FCITX5_ADDON_DIR "/sorane-fcitx5.so")))
            return QStringLiteral("our fcitx5 addon is not built (target sorane-fcitx5)");
        const QString home = Session::instance().path() + QStringLiteral("/fcitx5-home");
        QDir().mkpath(home);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_DATA_DIRS"), QStringLiteral(SORANE_FCITX5_DATA_DIR ":/usr/share"));
        env.insert(QStringLiteral("FCITX_ADDON_DIRS"),
                   QStringLiteral(SORANE_FCITX5_ADDON_DIR ":/usr/lib/x86_64-linux-gnu/fcitx5"));
        fcitx5_.setProcessEnvironment(env);
        fcitx5_.setStandardOutputFile(Session::instance().logFile(), QIODevice::Append);
        fcitx5_.setStandardErrorFile(Session::instance().logFile(), QIODevice::Append);
        fcitx5_.start(QStringLiteral("fcitx5"),
                      {QStringLiteral("--disable=all"), QStringLiteral("--enable=dbus,dbusfrontend,sorane,keyboard")});
        if (!fcitx5_.waitForStarted(10000)) return QStringLiteral("fcitx5 did not start");
        inputMethod = std::make_unique<sorane::Fcitx5InputMethod>(QDBusConnection::sessionBus());
        if (!sorane::desktop::waitUntil(
                [&] {
                    return QCoro::waitFor(inputMethod->commit(QStringLiteral("x"))) !=
                           sorane::CommitAnswer::unavailable;
                },
                15000))
            return QStringLiteral("fcitx5 did not load our addon; see ") + Session::instance().logFile();
        return {};
    }

    std::unique_ptr<Helper> startGtk(const QProcessEnvironment& env) {
        auto helper = std::make_unique<Helper>(QStringLiteral("/usr/bin/python3"),
                                               QStringList{QStringLiteral(SORANE_GTK_FIELD)}, env);
        if (!helper->started() || helper->readReply() != QByteArray("ready")) return nullptr;
        return helper;
    }

    Display* x_ = nullptr;
    QProcess fcitx5_;
};

std::unique_ptr<Rig> rig;

Rig* theRig(benchmark::State& state) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        state.SkipWithError("no X server");
        return nullptr;
    }
    if (!rig) rig = std::make_unique<Rig>();
    if (!rig->ready()) {
        static const std::string why = rig->whyNot.toStdString();
        state.SkipWithError(why.c_str());
        return nullptr;
    }
    return rig.get();
}

// The CLOCK_MONOTONIC time at which the field came to hold the text, which steady_clock also reads.
std::optional<Steady::time_point> landedAt(Helper& field) {
    const auto reply = field.ask("await-text " + dictated.toUtf8().toBase64() + " 5000");
    if (!reply || !reply->startsWith("text@")) return std::nullopt;
    return Steady::time_point(std::chrono::nanoseconds(reply->mid(5).toLongLong()));
}

double seconds(Steady::duration d) { return std::chrono::duration<double>(d).count(); }

// One insert after another into the focused field; the clipboard path waits for the restore
// each time, outside the measured time but within the time the clipboard is not the user's.
void measure(benchmark::State& state, const char* key, std::unique_ptr<Helper> Rig::*which, bool throughInputMethod) {
    Rig* r = theRig(state);
    if (!r) return;
    if (throughInputMethod && !r->noInputMethod.isEmpty()) {
        static const std::string why = r->noInputMethod.toStdString();
        state.SkipWithError(why.c_str());
        return;
    }
    Helper& field = *(r->*which);
    if (!r->focus(field, throughInputMethod)) {
        state.SkipWithError("the field did not get the focus");
        return;
    }
    sorane::TextInserter inserter(
        r->timed, [] { return true; }, r->paste, restoreDelay, sorane::SystemClock::shared(), nullptr,
        throughInputMethod ? r->inputMethod.get() : nullptr);
    const auto expected = throughInputMethod ? sorane::InsertResult::committed : sorane::InsertResult::pasted;
    std::vector<double> landed, held;
    long exact = 0;
    for (auto _ : state) {
        if (field.ask("clear") != QByteArray("ok") || !r->giveClipboardToOwner()) {
            state.SkipWithError("the field or the clipboard owner did not answer");
            return;
        }
        r->timed.forget();
        const auto start = Steady::now();
        auto task = inserter.insert(dictated);
        const auto at = landedAt(field);
        const auto result = QCoro::waitFor(std::move(task));
        if (!at) {
            state.SkipWithError("the text did not arrive in the field");
            return;
        }
        state.SetIterationTime(seconds(*at - start));
        landed.push_back(seconds(*at - start) * 1e3);
        // Take-over to the end of the restore; nothing at all when the clipboard was never touched.
        const auto& t = r->timed;
        held.push_back(t.clears.empty() ? 0.0 : seconds(t.writes.back() - t.clears.front()) * 1e3);
        const bool restored = throughInputMethod ? t.clears.empty() : t.clears.size() == 2 && r->usersClipboardIsBack();
        if (result == expected && restored) ++exact;
    }
    state.counters["landed_median_ms"] = median(landed);
    state.counters["notUsers_median_ms"] = median(held);
    state.counters["notUsers_max_ms"] = held.empty() ? 0.0 : *std::max_element(held.begin(), held.end());
    state.counters["exact"] = double(exact) / double(state.iterations());
    medians[key] = median(landed);
}

void StopToText_InputMethod(benchmark::State& state) { measure(state, "input method", &Rig::imField, true); }
BENCHMARK(StopToText_InputMethod)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// The same field program on GTK's own simple input method, as on a desktop without one. Not the
// field on fcitx5's IM module: this fcitx5 (the keyboard engine alone) answers Ctrl+V as handled
// and the field never pastes, so the insert ends copiedOnly there.
void StopToText_Clipboard(benchmark::State& state) { measure(state, "clipboard", &Rig::plainField, false); }
BENCHMARK(StopToText_Clipboard)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The model's side of the trigger key: a monitor on the given source, the trigger right Ctrl.
struct TapWatch {
    sorane::MemoryPreferences defaults;
    sorane::VoiceInputSettings settings{defaults, [] { return true; }};
    bool down = false;
    bool tapped = false;
    Steady::time_point tappedAt;
    sorane::HotkeyMonitor monitor;

    explicit TapWatch(std::shared_ptr<sorane::KeyboardEventSource> source)
        : monitor{settings, std::move(source),
                  [this](sorane::TapAction action) {
                      if (action != sorane::TapAction::tap) return;
                      tappedAt = Steady::now();
                      tapped = true;
                  },
                  [] {}, [this](bool held) { down = held; }} {
        settings.setKey(sorane::TriggerKey::rightControl);
        settings.setMode(sorane::PressMode::toggle);
        monitor.start();
    }
};

constexpr int rightControlKeycode = 105;

bool waitFor(const bool& flag) {
    QDeadlineTimer deadline(2000);
    while (!flag && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return flag;
}

// The release of right Ctrl sent to the server, until onAction(tap) has run in this process.
// Each press is seen held first, so every release is a tap's.
void releaseToTap(benchmark::State& state, const char* key, bool throughInputMethod) {
    Rig* r = theRig(state);
    if (!r) return;
    if (throughInputMethod && !r->noInputMethod.isEmpty()) {
        static const std::string why = r->noInputMethod.toStdString();
        state.SkipWithError(why.c_str());
        return;
    }
    // The addon sees the keys of the focused field only: the field on fcitx5's IM module has it
    // in both cases, and XI2 sees every key anyway.
    if (r->imField && !r->focus(*r->imField, throughInputMethod)) {
        state.SkipWithError("the field did not get the focus");
        return;
    }
    std::shared_ptr<sorane::KeyboardEventSource> source;
    if (throughInputMethod)
        source = std::make_shared<sorane::Fcitx5KeyboardEventSource>(QDBusConnection::sessionBus());
    else
        source = std::make_shared<sorane::Xi2KeyboardEventSource>(qgetenv("DISPLAY"));
    TapWatch watch(source);
    sorane::XTestKeys keys;
    if (!watch.monitor.isWatching() || !keys.isUsable()) {
        state.SkipWithError("the keys cannot be watched or sent");
        return;
    }
    std::vector<double> samples;
    for (auto _ : state) {
        watch.tapped = false;
        keys.press(rightControlKeycode);
        if (!waitFor(watch.down)) {
            state.SkipWithError("the press did not arrive");
            return;
        }
        const auto sent = Steady::now();
        keys.release(rightControlKeycode);
        if (!waitFor(watch.tapped)) {
            state.SkipWithError("the release did not give a tap");
            return;
        }
        const double taken = seconds(watch.tappedAt - sent);
        samples.push_back(taken * 1e6);
        state.SetIterationTime(taken);
    }
    if (samples.empty()) return;
    std::sort(samples.begin(), samples.end());
    state.counters["p50_us"] = median(samples);
    state.counters["p99_us"] = samples[samples.size() * 99 / 100];
    state.counters["max_us"] = samples.back();
    medians[key] = median(samples);
}

void ReleaseToTap_Xi2(benchmark::State& state) { releaseToTap(state, "tap xi2", false); }
BENCHMARK(ReleaseToTap_Xi2)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);

void ReleaseToTap_InputMethod(benchmark::State& state) { releaseToTap(state, "tap input method", true); }
BENCHMARK(ReleaseToTap_InputMethod)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The Qt field is built beside the tests: <build>/bench/.. -> <build>/tests/paste_desktop.
    qtFieldPath = QFileInfo(QString::fromLocal8Bit(argv[0]))
                      .absoluteDir()
                      .filePath(QStringLiteral("../tests/paste_desktop/paste_qt_field"));
    auto& session = Session::instance();
    session.start();
    std::unique_ptr<QCoreApplication> app(session.xReady() ? new QGuiApplication(argc, argv)
                                                           : new QCoreApplication(argc, argv));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rig.reset();
    const auto im = medians.find("input method");
    const auto clip = medians.find("clipboard");
    if (im != medians.end() && clip != medians.end() && clip->second > 0)
        std::printf("insert → text in the field, input method / clipboard (medians): %.3f ms / %.3f ms = %.3f\n",
                    im->second, clip->second, im->second / clip->second);
    const auto tapIm = medians.find("tap input method");
    const auto tapXi2 = medians.find("tap xi2");
    if (tapIm != medians.end() && tapXi2 != medians.end() && tapXi2->second > 0)
        std::printf("trigger release → tap, input method addon / XI2 (medians): %.1f us / %.1f us = %.2f\n",
                    tapIm->second, tapXi2->second, tapIm->second / tapXi2->second);
    return 0;
}

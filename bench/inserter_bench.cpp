// How long insert takes from the call to the paste keystroke sent, with another application's
// clipboard to save first: 1 MB of data, a large image in every form, an owner that does not
// answer. Real: Xvfb, another client owning the clipboard and taking the paste, QClipboard and
// XTest; each figure comes with whether the clipboard came back exactly. Also the logic alone on
// an in-memory pasteboard.

#include "paste_desktop/desktop_session.h"
#include "platform/linux/paste_xtest.h"
#include "platform/linux/pasteboard_qt.h"
#include "text/text_inserter.h"

#include <QFileInfo>
#include <QImage>
#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <chrono>

#include <signal.h>

// Xlib defines Bool and Status as macros: after every Qt header.
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

constexpr int otherContentBytes = 1 << 20;
QString helperPath;

// Holds the restore wait until the benchmark lets it go, outside the measured time.
class HeldClock final : public sorane::Clock {
public:
    sorane::TimePoint now() const override { return std::chrono::system_clock::now(); }
    void schedule(sorane::Duration, std::function<void()> wake) override { pending_ = std::move(wake); }
    void release() {
        auto wake = std::move(pending_);
        pending_ = nullptr;
        if (wake) wake();
    }

private:
    std::function<void()> pending_;
};

// The real keystroke, noting when it went out.
class TimedKeystroke final : public sorane::PasteKeystroke {
public:
    explicit TimedKeystroke(sorane::PasteKeystroke* real = nullptr) : real_(real) {}
    Steady::time_point sent;
    sorane::PasteMethod methodForFocusedWindow() override { return real_ ? real_->methodForFocusedWindow() : sorane::PasteMethod{}; }
    void send(const sorane::PasteMethod& method) override {
        if (real_) real_->send(method);
        sent = Steady::now();
    }

private:
    sorane::PasteKeystroke* real_;
};

class MemoryPasteboard final : public sorane::Pasteboard {
public:
    std::vector<sorane::PasteboardContent> items;
    long count = 0;
    long reads = 0;
    std::vector<std::shared_ptr<sorane::PasteboardItem>> pasteboardItems(std::chrono::milliseconds) override {
        std::vector<std::shared_ptr<sorane::PasteboardItem>> out;
        for (const auto& c : items) out.push_back(std::make_shared<Item>(c));
        return out;
    }
    void clearContents() override {
        items.clear();
        ++count;
    }
    bool writeObjects(const std::vector<sorane::PasteboardContent>& written) override {
        items.insert(items.end(), written.begin(), written.end());
        ++count;
        return true;
    }
    long changeCount() const override { return count; }
    long readCount() const override { return reads; }
    void setObserver(std::function<void()>) override {}

private:
    struct Item final : sorane::PasteboardItem {
        explicit Item(sorane::PasteboardContent c) : content(std::move(c)) {}
        sorane::PasteboardContent content;
        QStringList types() const override {
            QStringList out;
            for (const auto& [t, d] : content) out << t;
            return out;
        }
        std::optional<QByteArray> data(const QString& type, std::chrono::milliseconds) const override {
            for (const auto& [t, d] : content)
                if (t == type) return d;
            return std::nullopt;
        }
    };
};

// A clipboard owner that is also the focused field, so that the paste lands and is fetched.
struct OwnerField {
    sorane::desktop::Helper helper{helperPath, {}};
    bool ready = false;
    OwnerField() {
        if (!helper.started() || helper.readReply() != QByteArray("ready")) return;
        const auto id = helper.ask("window");
        Display* x = XOpenDisplay(nullptr);
        if (!id || !x) return;
        QDeadlineTimer deadline(10000);
        while (!ready && !deadline.hasExpired()) {
            XSetInputFocus(x, id->toULong(), RevertToParent, CurrentTime);
            XSync(x, False);
            ready = helper.ask("await-focus 500") == QByteArray("yes");
        }
        XCloseDisplay(x);
    }
    // Takes the clipboard with a command, and waits until this process has seen it.
    bool own(sorane::QtPasteboard& pasteboard, const QByteArray& command) {
        const long count = pasteboard.changeCount();
        return helper.ask(command, 30000) == QByteArray("ok") &&
               sorane::desktop::waitForClipboardChange([&] { return pasteboard.changeCount() != count; }, 10000);
    }
};

// Insert to keystroke with a real owner, then the whole wait for the restore outside the timing.
// check: after the restore, whether what came back is what the owner had.
void measure(benchmark::State& state, const QByteArray& ownCommand,
             const std::function<bool(sorane::QtPasteboard&)>& check, const std::function<void(OwnerField&)>& before = {}) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        state.SkipWithError("no X server");
        return;
    }
    OwnerField owner;
    if (!owner.ready) {
        state.SkipWithError("the clipboard owner did not start or get the focus");
        return;
    }
    sorane::QtPasteboard pasteboard;
    sorane::XTestPaste paste;
    TimedKeystroke keystroke(&paste);
    sorane::TextInserter inserter(pasteboard, [] { return true; }, keystroke, 500ms);
    long exact = 0;
    for (auto _ : state) {
        if (!owner.own(pasteboard, ownCommand)) {
            state.SkipWithError("the owner did not take the clipboard");
            return;
        }
        if (before) before(owner);
        const auto start = Steady::now();
        auto task = inserter.insert(QStringLiteral("ベンチマークの文"));
        state.SetIterationTime(std::chrono::duration<double>(keystroke.sent - start).count());
        if (QCoro::waitFor(std::move(task)) == sorane::InsertResult::pasted && check(pasteboard)) ++exact;
        ::kill(pid_t(owner.helper.pid()), SIGCONT);
    }
    state.counters["restoredExactly"] = double(exact) / double(state.iterations());
}

std::optional<QByteArray> ownData(sorane::QtPasteboard& pasteboard, const QString& type) {
    const auto items = pasteboard.pasteboardItems(1000ms);
    return items.empty() ? std::nullopt : items[0]->data(type, 1000ms);
}

void InsertUntilPasteKeystroke_Xvfb(benchmark::State& state) {
    // The restored copy must be the whole megabyte, or the figure measured too little.
    measure(state, "own-bytes " + QByteArray::number(otherContentBytes), [](sorane::QtPasteboard& pasteboard) {
        const auto saved = ownData(pasteboard, QStringLiteral("application/octet-stream"));
        return saved && saved->size() == otherContentBytes;
    });
}
BENCHMARK(InsertUntilPasteKeystroke_Xvfb)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// A 3000x2250 photo-like image that the owner offers in every form Qt writes (14 of them).
void InsertUntilPasteKeystroke_BigImageXvfb(benchmark::State& state) {
    static const QImage original = [] {
        // The same picture the helper makes, to compare with what comes back.
        QImage image(3000, 2250, QImage::Format_RGB32);
        quint32 seed = 12345;
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                seed = seed * 1664525u + 1013904223u;
                const int grain = int(seed >> 28);
                line[x] = qRgb((x * 255 / 3000 + grain) & 255, (y * 255 / 2250 + grain) & 255, ((x + y) / 16) & 255);
            }
        }
        return image;
    }();
    measure(state, "own-image 3000 2250", [](sorane::QtPasteboard& pasteboard) {
        const auto items = pasteboard.pasteboardItems(1000ms);
        if (items.empty()) return false;
        // Every lossless form holds exactly the owner's pixels, and the texts are back.
        for (const QString& type : {QStringLiteral("image/png"), QStringLiteral("image/bmp"), QStringLiteral("image/ppm")}) {
            const auto bytes = items[0]->data(type, 5000ms);
            if (!bytes || QImage::fromData(*bytes).convertToFormat(QImage::Format_RGB32) != original) return false;
        }
        return items[0]->data(QStringLiteral("text/plain"), 1000ms) == QStringLiteral("写真").toUtf8() &&
               items[0]->types().contains(QStringLiteral("image/jpeg"));
    });
}
BENCHMARK(InsertUntilPasteKeystroke_BigImageXvfb)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// An owner that does not answer at all (its process stopped): the save gives up at its limit.
void InsertUntilPasteKeystroke_SilentOwnerXvfb(benchmark::State& state) {
    measure(
        state, "own", [](sorane::QtPasteboard&) { return true; },
        [](OwnerField& owner) { ::kill(pid_t(owner.helper.pid()), SIGSTOP); });
}
BENCHMARK(InsertUntilPasteKeystroke_SilentOwnerXvfb)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void InsertUntilPasteKeystroke_Memory(benchmark::State& state) {
    MemoryPasteboard pasteboard;
    HeldClock clock;
    TimedKeystroke keystroke;
    sorane::TextInserter inserter(pasteboard, [] { return true; }, keystroke, 500ms, clock);
    for (auto _ : state) {
        pasteboard.items = {{{QStringLiteral("application/octet-stream"), QByteArray(otherContentBytes, 'x')}}};
        const auto start = Steady::now();
        auto task = inserter.insert(QStringLiteral("ベンチマークの文"));
        state.SetIterationTime(std::chrono::duration<double>(keystroke.sent - start).count());
        ++pasteboard.reads;
        clock.release();
        QCoro::waitFor(std::move(task));
    }
}
BENCHMARK(InsertUntilPasteKeystroke_Memory)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The helper is built beside the tests: <build>/bench/.. -> <build>/tests/paste_desktop.
    helperPath = QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteDir().filePath(
        QStringLiteral("../tests/paste_desktop/paste_qt_field"));
    auto& session = sorane::desktop::Session::instance();
    session.start();
    std::unique_ptr<QCoreApplication> app(session.xReady() ? new QGuiApplication(argc, argv)
                                                           : new QCoreApplication(argc, argv));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

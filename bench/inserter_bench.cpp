// How long insert takes from the call to the paste keystroke sent, with 1 MB of another
// application's clipboard content to save first. Real: Xvfb, another client owning the
// clipboard, QClipboard and XTest. Also the logic alone on an in-memory pasteboard.

#include "paste_desktop/desktop_session.h"
#include "platform/linux/paste_xtest.h"
#include "platform/linux/pasteboard_qt.h"
#include "text/text_inserter.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <chrono>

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

void InsertUntilPasteKeystroke_Xvfb(benchmark::State& state) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        state.SkipWithError("no X server");
        return;
    }
    sorane::desktop::Helper owner(helperPath, {});
    if (!owner.started() || owner.readReply() != QByteArray("ready")) {
        state.SkipWithError("the clipboard owner did not start");
        return;
    }
    sorane::QtPasteboard pasteboard;
    sorane::XTestPaste paste;
    HeldClock clock;
    TimedKeystroke keystroke(&paste);
    sorane::TextInserter inserter(pasteboard, [] { return true; }, keystroke, 500ms, clock);
    const QByteArray own = "own-bytes " + QByteArray::number(otherContentBytes);
    for (auto _ : state) {
        if (owner.ask(own) != QByteArray("ok")) {
            state.SkipWithError("the owner did not take the clipboard");
            return;
        }
        const auto start = Steady::now();
        auto task = inserter.insert(QStringLiteral("ベンチマークの文"));
        state.SetIterationTime(std::chrono::duration<double>(keystroke.sent - start).count());
        clock.release();
        QCoro::waitFor(std::move(task));
        // The restored copy must be the whole megabyte, or the figure measured too little.
        const auto items = pasteboard.pasteboardItems(100ms);
        const auto saved = items.empty() ? std::nullopt : items[0]->data(QStringLiteral("application/octet-stream"), 100ms);
        if (!saved || saved->size() != otherContentBytes) {
            state.SkipWithError("the other content was not saved whole");
            return;
        }
    }
}
BENCHMARK(InsertUntilPasteKeystroke_Xvfb)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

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

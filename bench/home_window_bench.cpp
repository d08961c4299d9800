// The home window over a full history and a large dictionary, offscreen: the first frame after
// the open request with 2,000 entries, one search keystroke until the list is drawn again, the
// dictionary page's first frame with 5,000 entries and 200 candidates (with the number of row
// delegates it built), and the resident memory all windows add.
#include "app/app_model.h"
#include "fakes/fake_accessibility.h"
#include "fakes/fake_audio_engine.h"
#include "fakes/fake_pasteboard.h"
#include "history/history_file.h"
#include "shell/model_fixture.h"
#include "ui/app_windows.h"
#include "ui/history_page_model.h"
#include "ui/home_window_model.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLocale>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <set>

namespace {

using namespace sorane;

std::vector<DictationEntry> fullHistory() {
    std::vector<DictationEntry> entries;
    const QDateTime start = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < history::maxEntries; ++i) {
        // Entries are 20 minutes apart, which makes 72 a day, so 2,000 of them spread over almost
        // 28 days instead of falling on one or two.
        DictationEntry e{QUuid::createUuid(), start.addSecs(-1200 * i),
                         QStringLiteral("今日は東京に行きます。会議は午後三時からです ") + QString::number(i), std::nullopt};
        // Indices 0, 5, 10 and so on get an edited text, so a fifth of the rows have both a text
        // and an edit to show.
        if (i % 5 == 0) e.editedText = QStringLiteral("今日は京都に行きます。会議は午後三時からです");
        entries.push_back(std::move(e));
    }
    return entries;
}

VocabularySettings largeDictionary() {
    VocabularySettings record;
    for (int i = 0; i < 5000; ++i)
        record.entries.push_back({QUuid::createUuid(), QStringLiteral("ことば%1").arg(i), QStringLiteral("言葉%1").arg(i),
                                  i % 7 == 0, 800000000.0 + i});
    // The candidates are optional and start out unset. An empty list has to be put in place before
    // the loop below may dereference it.
    record.candidates.emplace();
    for (int i = 0; i < 200; ++i)
        record.candidates->push_back({QUuid::createUuid(), QStringLiteral("こうほ%1").arg(i), QStringLiteral("候補%1").arg(i),
                                      true, 800000000.0 + i});
    return record;
}

// The application model over in-memory preferences and fakes of the desktop, on the system clock.
struct Desktop {
    // Members are destroyed in reverse order. The folder and both preference stores come before
    // the model because the model is given plain pointers to the stores and works on a file in the
    // folder.
    QTemporaryDir folder;
    MemoryPreferences defaults;
    MemoryPreferences shared;
    std::unique_ptr<AppModel> model;

    Desktop() {
        // The override comes before both the save and the model's construction, so the prepared
        // entries go to the temporary folder and the user's own history file is left alone.
        history::setFileURLOverride(folder.filePath(QString::fromLatin1(history::fileName)));
        history::saveEntries(fullHistory());
        defaults.setBool(QStringLiteral("guideSeen"), true);
        AppServices services;
        services.defaults = &defaults;
        services.shared = &shared;
        services.accessibility = std::make_shared<testing::FakeAccessibility>();
        auto audio = std::make_shared<testing::FakeAudioDevices>();
        audio->status = MicAuthorization::authorized;
        services.audioDevices = audio;
        services.pasteboard = std::make_shared<testing::FakePasteboard>();
        services.engine = std::make_shared<testing::GatedRecognizer>();
        model = std::make_unique<AppModel>(std::move(services));
    }
    ~Desktop() {
        // The model goes first, while the override still stands, so whatever it may write on its
        // way out lands in the temporary folder. The folder itself is removed after this body,
        // with the members.
        model.reset();
        history::setFileURLOverride(std::nullopt);
    }
};

// One QML engine with the three windows registered on it. The engine is declared first because the
// windows hold on to it: they are built after it and destroyed before it. The model is only
// borrowed and must outlive this object.
struct Windows {
    QQmlEngine engine;
    AppWindows windows{engine};
    explicit Windows(AppModel& model) {
        // The cast makes the variant hold a plain QObject pointer, the form in which the model is
        // handed to each window's "model" property.
        const QVariant value = QVariant::fromValue(static_cast<QObject*>(&model));
        windows.add(QStringLiteral("home"), QStringLiteral("HomeWindow"), {{QStringLiteral("model"), value}});
        windows.add(QStringLiteral("guide"), QStringLiteral("GuideWindow"),
                    {{QStringLiteral("model"), value}, {QStringLiteral("initialTopic"), QStringLiteral("setup")}});
        windows.add(QStringLiteral("settings"), QStringLiteral("SettingsWindow"), {{QStringLiteral("model"), value}});
    }
};

// Opens the window and returns once its first frame has been drawn.
QQuickWindow* openAndWaitForFrame(Windows& w, const QString& identifier) {
    QEventLoop loop;
    QMetaObject::Connection connection;
    // Bounds the wait. If no frame comes within five seconds the loop ends and the window is
    // returned all the same, so a time near 5,000 ms means that the limit was reached. The loop is
    // the timer's context object, so a timer still pending at return is dropped together with the
    // loop.
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    w.windows.open(identifier);
    QQuickWindow* window = w.windows.window(identifier);
    if (!window) return nullptr;
    // With a threaded render loop this signal comes from the render thread. Naming the loop as
    // receiver lets Qt queue the call to the thread that is waiting here.
    connection = QObject::connect(window, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(connection);
    return window;
}

// Walks the object tree and the visual tree together, because an item's visual parent need not be
// its QObject parent: row delegates, for instance, may be reachable only through childItems. The
// seen set stops an object found by both routes from being listed twice, and it also ends any
// cycle. Names match by prefix, so "dictionaryRow_" finds the rows whatever follows the
// underscore.
void collect(QObject* object, const QString& name, std::vector<QObject*>& out, std::set<QObject*>& seen) {
    if (!object || !seen.insert(object).second) return;
    if (object->objectName().startsWith(name)) out.push_back(object);
    for (QObject* child : object->children()) collect(child, name, out, seen);
    if (auto* item = qobject_cast<QQuickItem*>(object))
        for (QQuickItem* child : item->childItems()) collect(child, name, out, seen);
}

std::size_t countItems(QQuickWindow* window, const QString& prefix) {
    std::vector<QObject*> out;
    std::set<QObject*> seen;
    collect(window->contentItem(), prefix, out, seen);
    return out.size();
}

// The second field of statm is the number of resident pages. The factor 4 takes a page as 4 KiB:
// 25,600 pages give 102,400 KB. A file that cannot be opened or has too few fields gives 0.
long residentKilobytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * 4 : 0;
}

void homeWindowFirstFrame(benchmark::State& state) {
    Desktop desktop;
    for (auto _ : state) {
        state.PauseTiming();
        // A new engine and new windows for every iteration, built with the clock stopped, so that
        // each pass measures a first frame and not the reopening of a window that already exists.
        auto windows = std::make_unique<Windows>(*desktop.model);
        state.ResumeTiming();
        benchmark::DoNotOptimize(openAndWaitForFrame(*windows, QStringLiteral("home")));
        state.PauseTiming();
        windows.reset();
        // Objects released with deleteLater go only when their deferred deletion is delivered, and
        // no event loop is running at this point. Sending these events here keeps the work out of
        // the next timed pass and stops old windows from adding up.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(homeWindowFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

void historySearchKeystroke(benchmark::State& state) {
    Desktop desktop;
    // The section is chosen before the window exists, so the history page belongs to the first
    // frame and its search field can be found below.
    desktop.model->setHomeSection(HomeSection::history);
    Windows windows(*desktop.model);
    QQuickWindow* window = openAndWaitForFrame(windows, QStringLiteral("home"));
    std::vector<QObject*> fields;
    std::set<QObject*> seen;
    collect(window, QStringLiteral("historySearch"), fields, seen);
    if (fields.empty()) return state.SkipWithError("no search field");
    auto* field = qobject_cast<QQuickItem*>(fields.front());
    // Key events sent to the window are passed on to the item with active focus. Without this call
    // the keystrokes would not reach the field.
    field->forceActiveFocus();
    // Alternately narrows "会議 " (every entry) to "会議 1" (about a third) and widens back.
    int step = 0;
    for (auto _ : state) {
        const bool back = step % 2 == 1;
        // An inserting keystroke works through its text, "1", and needs no real key code.
        // Backspace is the reverse: the key code matters and the text stays empty.
        QKeyEvent press(QEvent::KeyPress, back ? Qt::Key_Backspace : Qt::Key_unknown, Qt::NoModifier,
                        back ? QString() : QStringLiteral("1"));
        QKeyEvent release(QEvent::KeyRelease, back ? Qt::Key_Backspace : Qt::Key_unknown, Qt::NoModifier,
                          back ? QString() : QStringLiteral("1"));
        // Only the first pass sets the text; after that the field changes by keystrokes alone.
        // Step 0 types "1" and leaves "会議 1", step 1 deletes it and leaves "会議 ", step 2 types it
        // again.
        if (step == 0) field->setProperty("text", QStringLiteral("会議 "));
        QCoreApplication::sendEvent(window, &press);
        QCoreApplication::sendEvent(window, &release);
        benchmark::DoNotOptimize(window->grabWindow());  // polish, the list's layout and a frame
        ++step;
    }
}
// The count is fixed and even, so the average covers 20 narrowing and 20 widening keystrokes.
BENCHMARK(historySearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(40);

// The page model's share of a keystroke: matching, grouping and the row changes, no view.
void historyQueryModelOnly(benchmark::State& state) {
    Desktop desktop;
    HomeWindowModel home;
    home.setModel(desktop.model.get());
    // There is no window to do it here, so the window model is given the application model and
    // told that it has opened before the page is attached to it.
    home.windowOpened();
    HistoryPageModel page;
    page.setHome(&home);
    int step = 0;
    for (auto _ : state) {
        // Even steps set the longer query and odd steps the shorter one, so the query differs from
        // the previous one in every iteration and no pass repeats the same search.
        page.setQuery(step++ % 2 ? QStringLiteral("会議 ") : QStringLiteral("会議 1"));
        benchmark::DoNotOptimize(page.rows()->rowCount());
    }
}
BENCHMARK(historyQueryModelOnly)->Unit(benchmark::kMillisecond);

void dictionaryFirstFrame(benchmark::State& state) {
    Desktop desktop;
    // The dictionary is filled once, before any window exists, so storing 5,000 entries is not
    // part of the measured frame.
    desktop.model->vocabulary().setSettings(largeDictionary());
    desktop.model->setHomeSection(HomeSection::dictionary);
    std::size_t delegates = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto windows = std::make_unique<Windows>(*desktop.model);
        state.ResumeTiming();
        QQuickWindow* window = openAndWaitForFrame(*windows, QStringLiteral("home"));
        state.PauseTiming();
        // Counted with the clock stopped, since the walk visits the whole item tree. Each
        // iteration overwrites the number, so the counter reports the last window; 0 can also mean
        // that no window came up.
        delegates = window ? countItems(window, QStringLiteral("dictionaryRow_")) : 0;
        windows.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["rowDelegates"] = static_cast<double>(delegates);
}
BENCHMARK(dictionaryFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

// Every window open, each home section visited once, over a full history.
void allWindowsMemory(benchmark::State& state) {
    Desktop desktop;
    long added = 0;
    for (auto _ : state) {
        // The baseline is taken after the desktop and its model are built but before the engine,
        // so the difference covers the QML engine and the windows and leaves out the loaded
        // history.
        const long before = residentKilobytes();
        Windows windows(*desktop.model);
        for (const char* id : {"home", "guide", "settings"}) openAndWaitForFrame(windows, QString::fromLatin1(id));
        QQuickWindow* home = windows.windows.window(QStringLiteral("home"));
        for (HomeSection section : {HomeSection::dictionary, HomeSection::history, HomeSection::settings, HomeSection::home}) {
            desktop.model->setHomeSection(section);
            // Grabbing the window renders it at once, so each section is really laid out and drawn
            // before the next one replaces it.
            if (home) benchmark::DoNotOptimize(home->grabWindow());
        }
        // Read while the windows are still alive; they are destroyed at the end of the iteration.
        added = residentKilobytes() - before;
    }
    state.counters["addedMB"] = static_cast<double>(added) / 1024.0;
}
// One pass only: a second would reuse memory the first had already taken from the system and would
// show a smaller growth.
BENCHMARK(allWindowsMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while the application object is constructed, so the variable
    // has to be set before that. A value already in the environment wins, which allows a run on a
    // real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

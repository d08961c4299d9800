// The history file operations at the size limit: add (read, decode, insert, encode, atomic
// write) and loadEntries of 2,000 entries.
#include "history/history_file.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using namespace sorane;

std::vector<DictationEntry> fullHistory() {
    std::vector<DictationEntry> entries;
    const QDateTime start = QDateTime::currentDateTimeUtc();
    // Entry 0 is stamped now and each later one a minute earlier, so the list runs from newest to
    // oldest and 2,000 entries reach back a little over 33 hours.
    for (int i = 0; i < history::maxEntries; ++i) {
        DictationEntry e{QUuid::createUuid(), start.addSecs(-60 * i),
                         QStringLiteral("今日は東京に行きます。会議は午後三時からです ") + QString::number(i), std::nullopt};
        // One entry in five also carries an edited text, 400 out of 2,000, so encoding and
        // decoding meet both forms.
        if (i % 5 == 0) e.editedText = QStringLiteral("今日は京都に行きます。会議は午後三時からです");
        entries.push_back(std::move(e));
    }
    return entries;
}

void addToFullHistory(benchmark::State& state) {
    QTemporaryDir dir;
    history::setFileURLOverride(dir.filePath(QStringLiteral("dictation-history.json")));
    history::saveEntries(fullHistory());
    // The full file is written before the loop and is not timed. Each add then works on the file
    // that the previous one left.
    for (auto _ : state) benchmark::DoNotOptimize(history::add(QStringLiteral("新しい口述"), QDateTime::currentDateTimeUtc()));
    // The override outlives this function, while the folder goes when dir is destroyed. Clearing
    // it keeps later code from using a path that no longer exists.
    history::setFileURLOverride(std::nullopt);
}
BENCHMARK(addToFullHistory)->Unit(benchmark::kMillisecond);

void loadFullHistory(benchmark::State& state) {
    QTemporaryDir dir;
    history::setFileURLOverride(dir.filePath(QStringLiteral("dictation-history.json")));
    history::saveEntries(fullHistory());
    for (auto _ : state) benchmark::DoNotOptimize(history::loadEntries());
    history::setFileURLOverride(std::nullopt);
}
BENCHMARK(loadFullHistory)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

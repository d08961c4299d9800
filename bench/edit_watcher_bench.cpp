// extractEdited with a 300-character inserted text against a 1,000-unit field window.
#include "text/edit_watcher.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

const QString kana = QStringLiteral("あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをん");

QString randomText(std::mt19937& random, int size) {
    QString out;
    for (int i = 0; i < size; ++i) out += kana[static_cast<qsizetype>(random() % kana.size())];
    return out;
}

// The user changed a few characters of the passage; the rest of the window is other text.
void editedPassage(benchmark::State& state) {
    std::mt19937 random(1);
    const QString inserted = randomText(random, 300);
    QString edited = inserted;
    for (int i = 0; i < 6; ++i) edited[50 * i + 7] = u'漢';
    const QString window = randomText(random, 350) + edited + randomText(random, 350);
    for (auto _ : state) benchmark::DoNotOptimize(sorane::extractEdited(inserted, window));
}
BENCHMARK(editedPassage)->Unit(benchmark::kMicrosecond);

// The same characters everywhere but in another order: every window scores high, none matches well.
void shuffledWindow(benchmark::State& state) {
    std::mt19937 random(2);
    const QString inserted = randomText(random, 300);
    QString window;
    while (window.size() < 1000) {
        QString piece = inserted;
        std::shuffle(piece.begin(), piece.end(), random);
        window += piece;
    }
    window.truncate(1000);
    for (auto _ : state) benchmark::DoNotOptimize(sorane::extractEdited(inserted, window));
}
BENCHMARK(shuffledWindow)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// A settings write (one Boolean, atomic write with fsync) with the dictionary at its limit: the
// target is 10 ms at most. The dictionary lives in its own file; the second case puts it among
// the preferences, as before, to show what that costs. Also the dictionary's own save, which runs
// in the background. Set TMPDIR to a folder on the disk to measure: /tmp may be memory.
#include "platform/linux/preferences_file.h"
#include "vocabulary/vocabulary_store.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using namespace sorane;

// maximumEntries entries whose texts fill maximumEntryTextUnits.
VocabularySettings fullDictionary() {
    VocabularySettings record = defaultRecord();
    const qsizetype perEntry = maximumEntryTextUnits / static_cast<qsizetype>(maximumEntries);
    for (std::size_t i = 0; i < maximumEntries; ++i) {
        QString from = QStringLiteral("とうきょう%1").arg(i);
        from = from.leftJustified(perEntry / 2, u'ー');
        QString to = QStringLiteral("東京都%1").arg(i);
        to = to.leftJustified(perEntry - from.size(), u'区');
        record.entries.push_back({QUuid::createUuid(), from, to, i % 3 == 0, 700000000.0 + static_cast<double>(i)});
    }
    return record;
}

// What a user's preferences hold besides the dictionary.
void fillSettings(Preferences& prefs) {
    prefs.setString(QStringLiteral("key"), QStringLiteral("rightControl"));
    prefs.setString(QStringLiteral("language"), QStringLiteral("ja"));
    prefs.setString(QStringLiteral("lastDictation"), QString(200, u'字'));
    prefs.setData(QStringLiteral("speechAdaptation"), QByteArray(4096, 'a'));
}

void settingsWrite(benchmark::State& state, bool dictionaryAmongSettings) {
    QTemporaryDir dir;
    FilePreferences settings(dir.filePath(QStringLiteral("preferences.json")));
    FilePreferences dictionary(dir.filePath(QStringLiteral("vocabulary.json")));
    fillSettings(settings);
    DefaultsVocabularyStore(dictionaryAmongSettings ? settings : dictionary).save(fullDictionary());
    bool on = false;
    for (auto _ : state) benchmark::DoNotOptimize(settings.setBool(QStringLiteral("sounds"), on = !on));
    state.counters["file_bytes"] = static_cast<double>(QFileInfo(settings.path()).size());
}

void BM_SettingsWrite(benchmark::State& state) { settingsWrite(state, false); }
BENCHMARK(BM_SettingsWrite)->Unit(benchmark::kMillisecond);

void BM_SettingsWriteWithTheDictionaryAmongThem(benchmark::State& state) { settingsWrite(state, true); }
BENCHMARK(BM_SettingsWriteWithTheDictionaryAmongThem)->Unit(benchmark::kMillisecond);

void BM_DictionarySaveAtTheLimit(benchmark::State& state) {
    QTemporaryDir dir;
    FilePreferences dictionary(dir.filePath(QStringLiteral("vocabulary.json")));
    DefaultsVocabularyStore store(dictionary);
    VocabularySettings record = fullDictionary();
    for (auto _ : state) {
        record.removeFillers = !record.removeFillers;
        benchmark::DoNotOptimize(store.save(record));
    }
}
BENCHMARK(BM_DictionarySaveAtTheLimit)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

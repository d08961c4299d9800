// Cleaning, CSV import and correction learning at the sizes one dictation and one file bring.
#include "text/correction_learner.h"
#include "text/japanese_tokenizer.h"
#include "vocabulary/text_cleaning.h"
#include "vocabulary/vocabulary_csv.h"

#include <benchmark/benchmark.h>

#include <random>

namespace sorane {
namespace {

// Each character here and in kanji is a single UTF-16 unit, so picking by index can't yield half a
// surrogate pair.
static const QString kana = QStringLiteral("あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをん");
const QString kanji = QStringLiteral("東京都庁会議佐藤明日今日話題大阪京都音声入力辞書変換候補学習");

// Both distributions include their upper bound, hence size() - 1 for the index; an empty alphabet
// would leave no valid range.
QString word(std::mt19937& rng, const QString& alphabet, int minLength, int maxLength) {
    std::uniform_int_distribution<int> length(minLength, maxLength);
    std::uniform_int_distribution<qsizetype> pick(0, alphabet.size() - 1);
    QString w;
    for (int i = length(rng); i > 0; --i) w += alphabet[pick(rng)];
    return w;
}

// Entries 0, 5, 10 and so on are Latin (Term0, Term5), the rest random Japanese of 2 to 5
// characters, so a count of 1000 gives 200 Latin terms. The random words may repeat.
std::vector<VocabularyEntry> dictionary(std::mt19937& rng, int count) {
    std::vector<VocabularyEntry> out;
    for (int i = 0; i < count; ++i) {
        const QString from = i % 5 == 0 ? QStringLiteral("Term%1").arg(i) : word(rng, kana + kanji, 2, 5);
        out.push_back({QUuid::createUuid(), from, QStringLiteral("Written%1").arg(i), false, 0});
    }
    return out;
}

// Japanese text with dictionary words, Latin words and fillers mixed in, cut to a UTF-16 length.
QString transcript(std::mt19937& rng, const std::vector<VocabularyEntry>& entries, qsizetype units) {
    // The entries must not be empty: size() - 1 would wrap around to the largest size_t and
    // pickEntry would index out of range.
    std::uniform_int_distribution<std::size_t> pickEntry(0, entries.size() - 1);
    // Of ten equally likely kinds, 0 to 3 add a dictionary word, a filler, a Latin word or a full
    // stop; the other six add random Japanese.
    std::uniform_int_distribution<int> kind(0, 9);
    QString text;
    while (text.size() < units) {
        switch (kind(rng)) {
        case 0: text += entries[pickEntry(rng)].from; break;
        case 1: text += QStringLiteral("えーと、"); break;
        case 2: text += QStringLiteral(" AI "); break;
        case 3: text += QStringLiteral("。"); break;
        default: text += word(rng, kana + kanji, 1, 4);
        }
    }
    return text.left(units);
}

// The fixed seed gives the same words and text on each run with one standard library, so timings
// stay comparable. Dictionary and text are built before the timed loop.
void BM_CleanTranscript(benchmark::State& state) {
    std::mt19937 rng(1);
    VocabularySettings settings = defaultRecord();
    settings.entries = dictionary(rng, 1000);
    const QString text = transcript(rng, settings.entries, 300);
    for (auto _ : state) benchmark::DoNotOptimize(cleanTranscript(text, InputLanguage::ja, settings));
}
BENCHMARK(BM_CleanTranscript)->Unit(benchmark::kMicrosecond);

// Times the replacement step by itself, with ten times the entries of BM_CleanTranscript and a far
// longer text.
void BM_ReplaceHeardWords(benchmark::State& state) {
    std::mt19937 rng(2);
    const std::vector<VocabularyEntry> entries = dictionary(rng, 10000);
    const QString text = transcript(rng, entries, 100 * 1024);  // 100 K UTF-16 units, about 300 KB as UTF-8
    for (auto _ : state) benchmark::DoNotOptimize(replaceHeardWords(text, entries));
}
BENCHMARK(BM_ReplaceHeardWords)->Unit(benchmark::kMillisecond);

// The second field holds a comma inside quotes, so the reader has to handle quoting: row 7 ends in
// 7,"Written, 7". The row number also keeps the first fields distinct, since the random words
// contain no digits.
void BM_ReadAndImportCSV(benchmark::State& state) {
    std::mt19937 rng(3);
    QByteArray bytes = "\xEF\xBB\xBF元の言葉,表記\r\n";
    for (int i = 0; i < 10000; ++i)
        bytes += (word(rng, kana + kanji, 2, 6) + QStringLiteral("%1,\"Written, %1\"\r\n").arg(i)).toUtf8();
    VocabularySettings base = defaultRecord();
    base.entries = dictionary(rng, 1000);
    for (auto _ : state) {
        // The import changes the record, so each pass needs a fresh copy; otherwise later passes
        // would meet the pairs added by the first. The copy is part of the measured time.
        VocabularySettings record = base;
        benchmark::DoNotOptimize(record.importPairs(readCSVPairs(bytes), 0));
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_ReadAndImportCSV)->Unit(benchmark::kMillisecond);

// A file of the given size with one short pair per row, like a real dictionary's.
QByteArray dictionaryFile(qint64 size) {
    std::mt19937 rng(5);
    QByteArray bytes = "\xEF\xBB\xBF元の言葉,表記\r\n";
    // A row takes at most 43 bytes: 18 for the word, 10 for the number, 12 for the replacement, 3
    // for comma and line end. Stopping 200 bytes early therefore keeps the file below the
    // requested size; for 1000 the last row starts below 800 and ends below 843.
    for (int i = 0; bytes.size() < size - 200; ++i)
        bytes += (word(rng, kana + kanji, 2, 6) + QStringLiteral("%1,%2\r\n").arg(i).arg(word(rng, kanji, 1, 4)))
                     .toUtf8();
    return bytes;
}

// The largest file an import takes (and four times as much): how long the main thread is held by
// reading and merging it, then by encoding the record that every later save writes. Peak memory:
// run one of these alone under /usr/bin/time -v.
void BM_ImportFileOfSize(benchmark::State& state) {
    const QByteArray bytes = dictionaryFile(state.range(0));
    long rows = 0;
    for (auto _ : state) {
        VocabularySettings record = defaultRecord();
        // Only the count of added pairs is kept, so rows leaves out any that the import overwrote,
        // skipped or found unchanged.
        rows = record.importPairs(readCSVPairs(bytes), 0).added;
        benchmark::DoNotOptimize(record);
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ImportFileOfSize)
    ->Arg(largestImportFileBytes)
    ->Arg(4 * largestImportFileBytes)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Building and importing the file happens before the loop, so only the encoding is timed. A failed
// encoding shows up as stored_bytes 0 instead of stopping the benchmark.
void BM_EncodeRecordAfterImportOfSize(benchmark::State& state) {
    VocabularySettings record = defaultRecord();
    record.importPairs(readCSVPairs(dictionaryFile(state.range(0))), 0);
    qsizetype stored = 0;
    for (auto _ : state) stored = encodeVocabulary(record).value_or(QByteArray()).size();
    state.counters["stored_bytes"] = static_cast<double>(stored);
}
BENCHMARK(BM_EncodeRecordAfterImportOfSize)
    ->Arg(largestImportFileBytes)
    ->Arg(4 * largestImportFileBytes)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_CorrectionLearnerPairs(benchmark::State& state) {
    if (!text::JapaneseTokenizer::shared().available()) {
        state.SkipWithError("no MeCab dictionary");
        return;
    }
    std::mt19937 rng(4);
    QString inserted;
    // The text repeated here is 33 units long: nine copies make 297, the tenth makes 330, and the
    // cut to 300 leaves three units of it.
    while (inserted.size() < 300)
        inserted += QStringLiteral("今日は会議で佐藤さんとそらねの話をしました。明日は東京へ行きます。");
    inserted.truncate(300);
    QString edited = inserted;
    // Nine copies of each name are changed: the first keeps its length, the second grows from 3 to
    // 6 units, so the edited text is 327 units long.
    edited.replace(QStringLiteral("佐藤"), QStringLiteral("斉藤"));
    edited.replace(QStringLiteral("そらね"), QStringLiteral("Sorane"));
    CorrectionLearner::pairs(inserted, edited);  // warm the tagger and transliterator
    for (auto _ : state) benchmark::DoNotOptimize(CorrectionLearner::pairs(inserted, edited));
}
BENCHMARK(BM_CorrectionLearnerPairs)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sorane

BENCHMARK_MAIN();

// Any bytes read as a CSV file give pairs, never a crash; the pairs import cleanly.
#include "vocabulary/vocabulary_csv.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::vector<sorane::CSVPair> pairs = sorane::readCSVPairs(bytes);
    sorane::VocabularySettings record = sorane::defaultRecord();
    const sorane::ImportCounts counts = record.importPairs(pairs, 0);
    if (counts.added + counts.overwritten + counts.unchanged + counts.skipped != static_cast<long>(pairs.size()))
        __builtin_trap();
    if (record.entries.size() != static_cast<std::size_t>(counts.added)) __builtin_trap();
    return 0;
}

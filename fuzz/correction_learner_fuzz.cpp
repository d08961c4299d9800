// Any two texts give at most three pairs, each from inside the texts' characters.
#include "text/correction_learner.h"
#include "text/japanese_tokenizer.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Without the tokenizer's dictionary there is nothing to check, and longer inputs are skipped.
    if (size > 2000 || !sorane::text::JapaneseTokenizer::shared().available()) return 0;
    const QString all = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // The first newline separates the texts: "ab\ncd" gives ab and cd. Without one the edited text
    // is empty, so any pair returned fails the length check below.
    const qsizetype split = all.indexOf(u'\n');
    const QString inserted = split < 0 ? all : all.left(split);
    const QString edited = split < 0 ? QString() : all.mid(split + 1);
    const std::vector<sorane::CorrectionPair> pairs = sorane::CorrectionLearner::pairs(inserted, edited);
    if (pairs.size() > sorane::CorrectionLearner::pairsPerEdit) __builtin_trap();
    for (const sorane::CorrectionPair& p : pairs)
        if (p.from.isEmpty() || p.to.isEmpty() || p.from.size() > inserted.size() || p.to.size() > edited.size())
            __builtin_trap();
    return 0;
}

// Dictionary replacement and filler removal over arbitrary UTF-16: the first line's pairs of
// units are the dictionary, the rest is the text.
#include "vocabulary/text_cleaning.h"

#include <QStringList>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString all = QString::fromUtf16(reinterpret_cast<const char16_t*>(data), static_cast<qsizetype>(size / 2));
    const qsizetype split = all.indexOf(u'\n');
    const QString head = split < 0 ? QString() : all.left(split);
    const QString text = split < 0 ? all : all.mid(split + 1);
    std::vector<sorane::VocabularyEntry> entries;
    for (const QString& part : head.split(u'\t')) {
        const qsizetype eq = part.indexOf(u'=');
        if (eq < 0) continue;
        entries.push_back({QUuid(), part.left(eq), part.mid(eq + 1), false, 0});
    }
    sorane::VocabularySettings settings = sorane::defaultRecord();
    settings.entries = entries;
    const QString cleaned = sorane::cleanTranscript(text, sorane::InputLanguage::ja, settings);
    if (cleaned.size() > text.size() && entries.empty()) __builtin_trap();
    return 0;
}

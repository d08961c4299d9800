// The stored record's decoder takes any bytes; whatever decodes encodes and decodes to the same record.
#include "vocabulary/vocabulary.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<sorane::VocabularySettings> record = sorane::decodeVocabulary(bytes);
    if (!record) return 0;
    const std::optional<QByteArray> encoded = sorane::encodeVocabulary(*record);
    if (!encoded) __builtin_trap();
    if (sorane::decodeVocabulary(*encoded) != record) __builtin_trap();
    return 0;
}

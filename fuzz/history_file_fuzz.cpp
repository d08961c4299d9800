// Any bytes read as the history file: whatever decodes can be written again (reading and writing
// agree), and what is written decodes to the same entries.
#include "history/dictation_entry.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<std::vector<sorane::DictationEntry>> entries = sorane::history::decodeEntries(bytes);
    if (!entries) return 0;
    const std::optional<QByteArray> encoded = sorane::history::encodeEntries(*entries);
    if (!encoded) __builtin_trap();
    if (sorane::history::decodeEntries(*encoded) != entries) __builtin_trap();
    return 0;
}

// Any bytes read as the preferences file: what reads is written back and reads the same, members
// it cannot read included; and every value that reads, set again by the store, reads back equal.
#include "platform/linux/preferences_json.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<sorane::PreferencesDocument> document = sorane::decodePreferences(bytes);
    if (!document) return 0;
    if (sorane::decodePreferences(sorane::encodePreferences(*document)) != document) __builtin_trap();
    sorane::PreferencesDocument rewritten;
    for (const auto& [key, value] : document->values) rewritten.set(key, value);
    const std::optional<sorane::PreferencesDocument> back = sorane::decodePreferences(sorane::encodePreferences(rewritten));
    if (!back || back->values != document->values) __builtin_trap();
    return 0;
}

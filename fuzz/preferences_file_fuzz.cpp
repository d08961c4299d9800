// Any bytes read as the preferences file: what reads is written back and reads the same, values
// of kinds the store does not know included.
#include "platform/linux/preferences_json.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<sorane::PreferencesDocument> document = sorane::decodePreferences(bytes);
    if (!document) return 0;
    if (sorane::decodePreferences(sorane::encodePreferences(*document)) != document) __builtin_trap();
    return 0;
}

#pragma once

#include "platform/fn_key_setting.h"

#include <QString>

#include <array>

namespace sorane {

// What the fn (🌐) key does by itself, with the integers the desktop stores.
enum class FnUsage { doNothing = 0, changeInputSource = 1, emoji = 2, dictation = 3 };

inline constexpr std::array allFnUsages{FnUsage::doNothing, FnUsage::changeInputSource, FnUsage::emoji,
                                        FnUsage::dictation};

inline int rawValue(FnUsage usage) { return static_cast<int>(usage); }
QString displayName(FnUsage usage);

// An integer 0 to 3 gives that case; nothing stored, a value that is no integer, or any other
// number gives changeInputSource.
FnUsage fnUsageFromStored(const QVariant& stored);
FnUsage readFnUsage(const FnKeySetting& setting);

}  // namespace sorane

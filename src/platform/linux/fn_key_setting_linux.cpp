/*
 * Answers a fixed 0 as the stored fn key choice.
 */
#include "platform/linux/fn_key_setting_linux.h"

namespace sorane {

QVariant DesktopFnKeySetting::storedFnUsage() const { return QVariant(0); }

}  // namespace sorane

#pragma once

#include "platform/fn_key_setting.h"

namespace sorane {

// Linux desktops bind no action to the fn key on its own, so the stored choice is "do nothing".
class DesktopFnKeySetting final : public FnKeySetting {
public:
    QVariant storedFnUsage() const override;
};

}  // namespace sorane

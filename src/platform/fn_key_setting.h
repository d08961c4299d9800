#pragma once

#include <QVariant>

namespace sorane {

// The desktop's stored choice of what the fn key does on its own, as stored: an invalid
// QVariant when nothing is stored.
class FnKeySetting {
public:
    virtual ~FnKeySetting() = default;
    virtual QVariant storedFnUsage() const = 0;
};

}  // namespace sorane

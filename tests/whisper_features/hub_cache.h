#pragma once

// A model's snapshot in the standard hub cache, where the tests and benchmarks keep what they
// downloaded, found as the application finds it. Header-only so that the benchmarks can use it.

#include "audio/whisper/hub.h"

#include <QString>

#include <optional>

namespace sorane::testing {

// The snapshot folder of repo in the standard hub cache when the model is there whole.
inline std::optional<QString> hubSnapshot(const QString& repo) {
    return whisper::ModelHub(whisper::HubEnvironment::fromProcess()).installedFolder(repo);
}

}  // namespace sorane::testing

#pragma once

#include "audio/whisper/hub.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace sorane {

// Where the speech models come from and are kept: the model hub and its cache on this machine.
class SpeechModelStore {
public:
    virtual ~SpeechModelStore() = default;
    // The folder of the repository's model when it is complete here; none otherwise.
    virtual std::optional<QString> installedFolder(const QString& repo) const = 0;
    // The bytes a download of the repository's model takes. Throws whisper::ModelError.
    virtual QCoro::Task<qint64> downloadSize(QString repo) = 0;
    // Downloads what is missing and answers the model's folder. Throws whisper::ModelError with
    // the reason; a cancel throws too. Runs on the calling thread's event loop.
    virtual QCoro::Task<QString> download(QString repo, std::function<void(whisper::DownloadProgress)> progress,
                                          const std::atomic_bool* cancel) = 0;
};

// The hub at the process's addresses and cache (HF_ENDPOINT, HF_HUB_CACHE, HF_HOME, HF_HUB_OFFLINE,
// HF_TOKEN).
std::shared_ptr<SpeechModelStore> hubModelStore(whisper::HubEnvironment environment = whisper::HubEnvironment::fromProcess());

}  // namespace sorane

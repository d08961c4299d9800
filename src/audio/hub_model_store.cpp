/*
 * Adapts whisper::ModelHub to the SpeechModelStore interface: every call is forwarded to the one
 * hub object, which hubModelStore builds from the given environment and returns behind the
 * interface's pointer.
 */
#include "audio/speech_model_store.h"

namespace sorane {

namespace {

class HubModelStore final : public SpeechModelStore {
public:
    explicit HubModelStore(whisper::HubEnvironment environment) : hub_(std::move(environment)) {}

    std::optional<QString> installedFolder(const QString& repo) const override { return hub_.installedFolder(repo); }
    QCoro::Task<qint64> downloadSize(QString repo) override { return hub_.downloadSize(std::move(repo)); }
    QCoro::Task<QString> download(QString repo, std::function<void(whisper::DownloadProgress)> progress,
                                  const std::atomic_bool* cancel) override {
        // The cancel flag travels as a bare pointer, so the caller must keep it alive while the
        // task runs.
        return hub_.download(std::move(repo), std::move(progress), cancel);
    }

private:
    whisper::ModelHub hub_;
};

}  // namespace

std::shared_ptr<SpeechModelStore> hubModelStore(whisper::HubEnvironment environment) {
    return std::make_shared<HubModelStore>(std::move(environment));
}

}  // namespace sorane

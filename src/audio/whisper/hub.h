#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <functional>
#include <optional>

namespace sorane::whisper {

// Where models come from and where they are kept: the model hub's standard addresses and
// cache layout, so that a model another tool downloaded is used as it is.
struct HubEnvironment {
    QString endpoint;      // HF_ENDPOINT, default https://huggingface.co
    QString cacheFolder;   // HF_HUB_CACHE, else $HF_HOME/hub, else ~/.cache/huggingface/hub
    bool offline = false;  // HF_HUB_OFFLINE
    QByteArray token;      // HF_TOKEN
    static HubEnvironment fromProcess();
};

struct DownloadProgress {
    qint64 doneBytes = 0;
    qint64 totalBytes = 0;
};

class ModelHub {
public:
    explicit ModelHub(HubEnvironment environment);

    // The files a model folder must hold.
    static const QStringList& modelFiles();

    // The snapshot folder of repo ("openai/whisper-small") when every model file is there and
    // complete; none otherwise.
    std::optional<QString> installedFolder(const QString& repo, const QString& revision = "main") const;

    // The bytes to download for repo (all model files); throws ModelError.
    QCoro::Task<qint64> downloadSize(QString repo, QString revision = "main");

    // Downloads what is missing (resuming partial files, verifying SHA-256, atomically) and
    // answers the snapshot folder. Throws ModelError with the reason; a cancel throws too.
    QCoro::Task<QString> download(QString repo, std::function<void(DownloadProgress)> progress,
                                  const std::atomic_bool* cancel, QString revision = "main");

private:
    HubEnvironment environment_;
};

}  // namespace sorane::whisper

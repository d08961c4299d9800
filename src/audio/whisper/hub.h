#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

namespace sorane::whisper {

// Where models come from and where they are kept: the model hub's standard addresses and
// cache layout, so that a model another tool downloaded is used as it is.
struct HubEnvironment {
    QString endpoint;      // HF_ENDPOINT, default https://huggingface.co
    QString cacheFolder;   // HF_HUB_CACHE, else $HF_HOME/hub, else $XDG_CACHE_HOME/huggingface/hub, else ~/.cache/huggingface/hub
    bool offline = false;  // HF_HUB_OFFLINE (or TRANSFORMERS_OFFLINE): 1, true, yes, on
    QByteArray token;      // HF_TOKEN, else HUGGING_FACE_HUB_TOKEN, else the file $HF_TOKEN_PATH or $HF_HOME/token
    // Inactivity limits of one request: HF_HUB_ETAG_TIMEOUT for the metadata, HF_HUB_DOWNLOAD_TIMEOUT
    // for a file's bytes (seconds, 10 unless set).
    std::chrono::milliseconds metadataTimeout{10000};
    std::chrono::milliseconds downloadTimeout{10000};

    static HubEnvironment fromProcess();
    static HubEnvironment fromEnvironment(const QProcessEnvironment& environment);
};

struct DownloadProgress {
    qint64 doneBytes = 0;   // over every file still to fetch, resumed bytes included
    qint64 totalBytes = 0;
};

class ModelHub {
public:
    explicit ModelHub(HubEnvironment environment);

    const HubEnvironment& environment() const { return environment_; }

    // The files fetched for a model. The optional ones may be absent from a repository.
    static const QStringList& modelFiles();
    // The files a model folder must hold; besides them the special tokens come from
    // added_tokens.json or tokenizer.json.
    static const QStringList& requiredFiles();

    // Why folder (a snapshot or a folder of the user's own) cannot serve as a model, in words the
    // user can act on; empty when it can. Cheap: names, sizes and the safetensors header only.
    static QString folderProblem(const QString& folder);

    // models--<owner>--<name> in the cache.
    QString repoFolder(const QString& repo) const;

    // The snapshot folder of repo ("openai/whisper-small") when every model file is there and
    // complete; none otherwise.
    std::optional<QString> installedFolder(const QString& repo, const QString& revision = "main") const;

    // The bytes to download for repo (all model files); throws ModelError.
    QCoro::Task<qint64> downloadSize(QString repo, QString revision = "main");

    // Downloads what is missing (resuming partial files, verifying SHA-256, atomically) and
    // answers the snapshot folder. Throws ModelError with the reason; a cancel throws too.
    QCoro::Task<QString> download(QString repo, std::function<void(DownloadProgress)> progress,
                                  const std::atomic_bool* cancel, QString revision = "main");

    // Free bytes where a folder lives; QStorageInfo unless replaced (tests).
    using FreeSpaceQuery = std::function<qint64(const QString& folder)>;
    void setFreeSpaceQuery(FreeSpaceQuery query) { freeSpace_ = std::move(query); }

private:
    HubEnvironment environment_;
    FreeSpaceQuery freeSpace_;
};

}  // namespace sorane::whisper

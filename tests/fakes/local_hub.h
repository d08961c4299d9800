#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QThread>

#include <functional>
#include <memory>

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace sorane::testing {

// The model hub's file addresses on 127.0.0.1, as the hub answers them: small files directly with
// their git blob id as ETag; large files with a redirect to a "CDN" (a second port) and their
// SHA-256 and size in X-Linked-Etag / X-Linked-Size; X-Repo-Commit on every answer; an unknown
// repository as 401 (the hub does not tell private from missing), a missing file as 404.
class LocalHub {
public:
    struct File {
        QByteArray bytes;
        bool large = false;
    };
    struct Repo {
        QString commit;
        std::map<QString, File> files;
        int status = 0;  // when set, every request for the repository gets it
    };
    struct Request {
        QByteArray method;
        QString path;
        QByteArray range;
        QByteArray authorization;
        bool cdn = false;
    };

    std::map<QString, Repo> repos;
    // Faults of the CDN, each for its next large-file GET only.
    std::optional<qint64> cutAfterBytes;    // sends that many bytes, then closes the connection
    std::optional<qint64> stallAfterBytes;  // sends that many bytes, then keeps quiet
    std::optional<qint64> holdAfterBytes;   // sends that many bytes, then the rest on release()
    std::set<QString> damaged;              // file names served with one byte changed (every time)
    bool ignoreRanges = false;              // answers every GET with the whole file
    std::vector<Request> requests;

    LocalHub();
    bool isListening() const { return hub_.isListening() && cdn_.isListening(); }
    QString endpoint() const;
    int getCount(bool cdn) const;

    // Sends what holdAfterBytes kept back.
    void release();

    // A repository holding the files of a model folder (a snapshot): model.safetensors as a
    // large file, the rest as small ones.
    static Repo repoOfFolder(const QString& folder, const QString& commit);

    static QByteArray gitBlobId(const QByteArray& bytes);
    static QByteArray sha256(const QByteArray& bytes);

private:
    void serve(QTcpServer& server, bool cdn);
    void answer(class QTcpSocket* socket, const QByteArray& head, bool cdn);
    void answerHub(QTcpSocket* socket, const QByteArray& method, const QString& path, const QByteArray& range);
    // False when the connection is to stay open.
    bool answerCdn(QTcpSocket* socket, const QByteArray& method, const QString& path, const QByteArray& range);

    QTcpServer hub_;
    QTcpServer cdn_;
    std::map<QTcpSocket*, QByteArray> pending_;
    std::vector<std::pair<QPointer<QTcpSocket>, QByteArray>> held_;
};

// A LocalHub on a thread of its own, so that it answers while the test waits on something else
// (the microphone's feed, a blocking call). Everything the test does to it goes through with().
class LocalHubThread {
public:
    LocalHubThread();
    ~LocalHubThread();
    LocalHubThread(const LocalHubThread&) = delete;
    LocalHubThread& operator=(const LocalHubThread&) = delete;

    // Runs f on the hub's thread and waits for it.
    void with(const std::function<void(LocalHub&)>& f);
    QString endpoint();

private:
    QThread thread_;
    QObject* context_ = nullptr;
    std::unique_ptr<LocalHub> hub_;
};

}  // namespace sorane::testing

#pragma once

#include <QByteArray>
#include <QString>
#include <QTcpServer>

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
    std::set<QString> damaged;              // file names served with one byte changed (every time)
    bool ignoreRanges = false;              // answers every GET with the whole file
    std::vector<Request> requests;

    LocalHub();
    bool isListening() const { return hub_.isListening() && cdn_.isListening(); }
    QString endpoint() const;
    int getCount(bool cdn) const;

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
};

}  // namespace sorane::testing

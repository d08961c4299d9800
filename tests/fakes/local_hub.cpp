/*
 * Runs two HTTP servers on loopback: the hub answers for repositories, sending small files itself
 * and redirecting large ones to the second server, which finds them by SHA-256 and can damage,
 * cut, hold or stall the transfer. A request passes from serve(), which collects its head, to
 * answer(), which records it and picks answerHub() or answerCdn(). All of this needs the event
 * loop of the thread the hub lives in. LocalHubThread supplies such a thread and runs each access
 * to the hub there, so a caller may block meanwhile.
 */
#include "fakes/local_hub.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QUrl>

namespace sorane::testing {

namespace {

QByteArray statusLine(int status) {
    switch (status) {
    case 200: return "HTTP/1.1 200 OK\r\n";
    case 206: return "HTTP/1.1 206 Partial Content\r\n";
    case 302: return "HTTP/1.1 302 Found\r\n";
    case 401: return "HTTP/1.1 401 Unauthorized\r\n";
    case 403: return "HTTP/1.1 403 Forbidden\r\n";
    case 404: return "HTTP/1.1 404 Not Found\r\n";
    case 416: return "HTTP/1.1 416 Range Not Satisfiable\r\n";
    default: return "HTTP/1.1 " + QByteArray::number(status) + " Error\r\n";
    }
}

// The length is given apart from the body because they may differ: a HEAD reply has no body, and a
// transfer cut after 300 of 1000 bytes still announces 1000.
void respond(QTcpSocket* socket, int status, const QByteArray& headers, const QByteArray& body, qint64 contentLength) {
    socket->write(statusLine(status) + headers + "Content-Length: " + QByteArray::number(contentLength) +
                  "\r\nConnection: close\r\n\r\n");
    socket->write(body);
}

}  // namespace

LocalHub::LocalHub() {
    serve(hub_, false);
    serve(cdn_, true);
}

QString LocalHub::endpoint() const { return QStringLiteral("http://127.0.0.1:%1").arg(hub_.serverPort()); }

// HEAD requests are not counted. A GET that follows the redirect of a large file adds one to each
// server's count.
int LocalHub::getCount(bool cdn) const {
    int count = 0;
    for (const Request& request : requests)
        if (request.method == "GET" && request.cdn == cdn) ++count;
    return count;
}

// Sends the rest of each held transfer; disconnectFromHost() closes only after the written bytes
// have gone out.
void LocalHub::release() {
    for (auto& [socket, rest] : held_) {
        if (!socket) continue;
        socket->write(rest);
        socket->disconnectFromHost();
    }
    held_.clear();
}

// Takes the files directly in the folder, without subfolders, and skips those it cannot open. The
// .safetensors suffix alone decides which count as large.
LocalHub::Repo LocalHub::repoOfFolder(const QString& folder, const QString& commit) {
    Repo repo;
    repo.commit = commit;
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
        QFile file(QDir(folder).filePath(name));
        if (!file.open(QIODevice::ReadOnly)) continue;
        repo.files[name] = {file.readAll(), name.endsWith(QLatin1String(".safetensors"))};
    }
    return repo;
}

// Git hashes a header before the content: hello is hashed as "blob 5", a zero byte, then hello.
// The zero is added as a char, since a string literal holding only it would append nothing.
QByteArray LocalHub::gitBlobId(const QByteArray& bytes) {
    return QCryptographicHash::hash("blob " + QByteArray::number(bytes.size()) + '\0' + bytes, QCryptographicHash::Sha1)
        .toHex();
}

QByteArray LocalHub::sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

void LocalHub::serve(QTcpServer& server, bool cdn) {
    // Port 0 lets the system pick a free port, so several hubs can run side by side.
    server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server, cdn] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, cdn] {
                // A head may arrive in pieces, so they are gathered for each socket until the
                // blank line that ends it.
                QByteArray& head = pending_[socket];
                head += socket->readAll();
                if (!head.contains("\r\n\r\n")) return;
                // A copy, because erasing the entry ends the life of what head refers to.
                const QByteArray request = head;
                pending_.erase(socket);
                answer(socket, request, cdn);
            });
        }
    });
}

void LocalHub::answer(QTcpSocket* socket, const QByteArray& head, bool cdn) {
    const QList<QByteArray> lines = head.left(head.indexOf("\r\n\r\n")).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    Request request;
    request.method = first.value(0);
    // Decoded before answerHub() splits it, so an encoded slash separates parts like a plain one.
    // A query string stays part of the path.
    request.path = QUrl::fromPercentEncoding(first.value(1));
    request.cdn = cdn;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "range") request.range = value;
        if (name == "authorization") request.authorization = value;
    }
    // Recorded before it is answered, so refused requests are listed too.
    requests.push_back(request);
    // The hub's replies are complete at once; answerCdn() returns false when the connection must
    // stay open.
    const bool done = cdn ? answerCdn(socket, request.method, request.path, request.range)
                          : (answerHub(socket, request.method, request.path, request.range), true);
    if (done && socket->state() == QAbstractSocket::ConnectedState) socket->disconnectFromHost();
}

// /<owner>/<name>/resolve/<revision>/<file>
void LocalHub::answerHub(QTcpSocket* socket, const QByteArray& method, const QString& path, const QByteArray&) {
    const QStringList parts = path.mid(1).split(QLatin1Char('/'));
    // A file in a subfolder makes six parts and gets 404.
    if (parts.size() != 5 || parts[2] != QLatin1String("resolve")) {
        respond(socket, 404, {}, {}, 0);
        return;
    }
    const auto repo = repos.find(parts[0] + QLatin1Char('/') + parts[1]);
    if (repo == repos.end()) {
        respond(socket, 401, "X-Error-Code: RepoNotFound\r\n", {}, 0);
        return;
    }
    // A status other than 0 is forced on all requests for this repository, whatever the revision
    // or file.
    if (repo->second.status != 0) {
        respond(socket, repo->second.status, {}, {}, 0);
        return;
    }
    const QByteArray commitHeader = "X-Repo-Commit: " + repo->second.commit.toLatin1() + "\r\n";
    if (parts[3] != QLatin1String("main") && parts[3] != repo->second.commit) {
        respond(socket, 404, "X-Error-Code: RevisionNotFound\r\n", {}, 0);
        return;
    }
    const auto file = repo->second.files.find(parts[4]);
    if (file == repo->second.files.end()) {
        respond(socket, 404, commitHeader + "X-Error-Code: EntryNotFound\r\n", {}, 0);
        return;
    }
    const QByteArray& bytes = file->second.bytes;
    // The content's digest and size travel in the X-Linked headers. The plain ETag is the blob id
    // of the digest's hex text, so it does not match the file's bytes.
    if (file->second.large) {
        const QByteArray sha = sha256(bytes);
        const QByteArray location = QStringLiteral("http://127.0.0.1:%1/blobs/").arg(cdn_.serverPort()).toLatin1() + sha;
        respond(socket, 302,
                commitHeader + "Location: " + location + "\r\nX-Linked-Etag: \"" + sha + "\"\r\nX-Linked-Size: " +
                    QByteArray::number(bytes.size()) + "\r\nETag: \"" + gitBlobId(sha) + "\"\r\n",
                {}, 0);
        return;
    }
    respond(socket, 200, commitHeader + "ETag: \"" + gitBlobId(bytes) + "\"\r\n", method == "GET" ? bytes : QByteArray(),
            bytes.size());
}

// /blobs/<sha256>, with ranges.
bool LocalHub::answerCdn(QTcpSocket* socket, const QByteArray& method, const QString& path, const QByteArray& range) {
    const QString sha = path.section(QLatin1Char('/'), -1);
    for (const auto& [name, repo] : repos)
        for (const auto& [fileName, file] : repo.files) {
            if (!file.large || sha256(file.bytes) != sha.toLatin1()) continue;
            QByteArray bytes = file.bytes;
            // Changes one byte of the copy and keeps the size, so only a checksum shows it. In
            // 1000 bytes it is byte 250; a range starting at 300 comes through intact.
            if (damaged.count(fileName)) bytes[bytes.size() / 4] = static_cast<char>(bytes[bytes.size() / 4] ^ 0x55);
            qint64 start = 0;
            // Only the start counts: "bytes=300-499" of 1000 bytes sends everything from 300 on,
            // as 206 with "bytes 300-999/1000" and 700 bytes of body.
            if (range.startsWith("bytes=") && !ignoreRanges) start = range.mid(6, range.indexOf('-') - 6).toLongLong();
            if (start >= bytes.size()) {
                respond(socket, 416, "Content-Range: bytes */" + QByteArray::number(bytes.size()) + "\r\n", {}, 0);
                return true;
            }
            const QByteArray body = bytes.mid(start);
            const QByteArray headers =
                start > 0 ? "Content-Range: bytes " + QByteArray::number(start) + '-' + QByteArray::number(bytes.size() - 1) +
                                '/' + QByteArray::number(bytes.size()) + "\r\n"
                          : QByteArray();
            const int status = start > 0 ? 206 : 200;
            if (method != "GET") {
                respond(socket, status, headers, {}, body.size());
            } else if (cutAfterBytes) {
                respond(socket, status, headers, body.left(*cutAfterBytes), body.size());
                cutAfterBytes.reset();
            } else if (holdAfterBytes) {
                respond(socket, status, headers, body.left(*holdAfterBytes), body.size());
                held_.emplace_back(socket, body.mid(*holdAfterBytes));
                holdAfterBytes.reset();
                return false;  // the rest follows on release()
            } else if (stallAfterBytes) {
                respond(socket, status, headers, body.left(*stallAfterBytes), body.size());
                stallAfterBytes.reset();
                return false;  // the connection stays open and silent
            } else {
                respond(socket, status, headers, body, body.size());
            }
            return true;
        }
    respond(socket, 404, {}, {}, 0);
    return true;
}

LocalHubThread::LocalHubThread() {
    thread_.start();
    context_ = new QObject;
    context_->moveToThread(&thread_);
    // The empty call builds the hub on the new thread, so its servers belong to that thread and
    // are set up before the constructor returns.
    with([](LocalHub&) {});
}

LocalHubThread::~LocalHubThread() {
    // The hub has to be destroyed on its own thread, while the event loop still runs; only then
    // may the thread quit.
    QMetaObject::invokeMethod(context_, [this] { hub_.reset(); }, Qt::BlockingQueuedConnection);
    context_->deleteLater();
    thread_.quit();
    thread_.wait();
}

// Waiting for the call to end keeps the reference to f valid. Calling this from within f would
// deadlock, as the thread would wait for itself.
void LocalHubThread::with(const std::function<void(LocalHub&)>& f) {
    QMetaObject::invokeMethod(
        context_,
        [this, &f] {
            if (!hub_) hub_ = std::make_unique<LocalHub>();
            f(*hub_);
        },
        Qt::BlockingQueuedConnection);
}

QString LocalHubThread::endpoint() {
    QString answer;
    with([&](LocalHub& hub) { answer = hub.endpoint(); });
    return answer;
}

}  // namespace sorane::testing

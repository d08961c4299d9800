/*
 * Finds and downloads models in the cache layout of the hub's own client: blobs named by their
 * etag, snapshot folders of links to them, and refs that name a commit. download asks for the
 * metadata of the model files at one commit, works out which blobs are missing and whether they
 * fit on the disk, and fetches each under a lock into a partial file. Then it links the snapshot,
 * checks it and moves the reference. installedFolder walks from revision to commit to snapshot
 * without the network. Failures are ModelErrors with text for the user, and cancelling leaves the
 * partial file for the next attempt.
 */
#include "audio/whisper/hub.h"

#include "audio/whisper/model_choices.h"
#include "audio/whisper/model_error.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTimer>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>

namespace sorane::whisper {

namespace {

const QString noNetworkText = QStringLiteral("ネットワークにつながりません");
const QString noAnswerText = QStringLiteral("配布元から応答がありません");
const QString interruptedText = QStringLiteral("取得が途中で切れました。もう一度取得すると続きから再開します");
const QString cancelledText = QStringLiteral("取得を取りやめました");
const QString offlineText = QStringLiteral("HF_HUB_OFFLINE でオフラインに設定されています");

// Inside a coroutine the exception is stored in the task and comes out at the caller's co_await.
[[noreturn]] void fail(const QString& text) { throw ModelError(text); }

// QCoro resumes a coroutine inside the signal that ended the wait; hopping through the event loop
// first lets the coroutine destroy the signalling object safely.
QCoro::Task<> leaveSignalHandler() { co_await QCoro::sleepFor(std::chrono::milliseconds(0)); }

// A null flag means that the work cannot be cancelled.
bool isCancelled(const std::atomic_bool* cancel) { return cancel && cancel->load(); }

void throwIfCancelled(const std::atomic_bool* cancel) {
    if (isCancelled(cancel)) fail(cancelledText);
}

// Case and surrounding blanks do not matter, so " on " counts as true. Other text, and an unset
// variable, is false.
bool isTrue(const QString& value) {
    static const QStringList yes{QStringLiteral("1"), QStringLiteral("TRUE"), QStringLiteral("YES"), QStringLiteral("ON")};
    return yes.contains(value.trimmed().toUpper());
}

std::chrono::milliseconds secondsSetting(const QProcessEnvironment& environment, const QString& name,
                                         std::chrono::milliseconds fallback) {
    bool ok = false;
    const double seconds = environment.value(name).trimmed().toDouble(&ok);
    // Text that is no number, zero and negative values keep the fallback; "1.5" gives 1500 ms.
    if (!ok || seconds <= 0) return fallback;
    // Qt takes an int of milliseconds; a huge setting means "wait as long as it takes".
    return std::chrono::milliseconds(static_cast<qint64>(std::min(seconds * 1000.0, static_cast<double>(INT_MAX))));
}

// Expands "~" alone and a leading "~/"; the form "~name" stays as it is.
QString expandHome(QString path, const QString& home) {
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/"))) path.replace(0, 1, home);
    return path;
}

// Repository parts, revision parts and etags pass through here before they become file names. The
// first character must be a letter or digit, which rules out an empty name, "." and hidden files.
bool isSafeComponent(const QString& name) {
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]*$"));
    return safe.match(name).hasMatch() && !name.contains(QLatin1String(".."));
}

// A shortened or upper-case hash does not count; installedFolder then looks for it as the name of
// a ref.
bool isCommitHash(const QString& text) {
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{40}$"));
    return hex.match(text).hasMatch();
}

// fetchMeta takes an etag of this form to be the checksum of the content, and marks the file as
// large.
bool isSha256(const QString& text) {
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    return hex.match(text).hasMatch();
}

// One or two parts, each a plain name. "--" is refused because it stands for the slash in the
// folder name: "a--b/c" and "a/b--c" would otherwise share models--a--b--c.
void checkRepo(const QString& repo) {
    const QStringList parts = repo.split(QLatin1Char('/'));
    const bool ok = !parts.isEmpty() && parts.size() <= 2 &&
                    std::all_of(parts.begin(), parts.end(), [](const QString& part) {
                        return isSafeComponent(part) && !part.contains(QLatin1String("--"));
                    });
    if (!ok) fail(QStringLiteral("モデルの名前が正しくありません: ") + repo);
}

// A revision may have several parts, such as "refs/pr/1", which become nested folders under refs.
// An empty revision splits into one empty part and is refused.
void checkRevision(const QString& revision) {
    const QStringList parts = revision.split(QLatin1Char('/'));
    if (!std::all_of(parts.begin(), parts.end(), isSafeComponent))
        fail(QStringLiteral("モデルの版の名前が正しくありません: ") + revision);
}

// The cache is shared with other tools and users of a group: the modes the umask gives, like the
// hub's own client, but never writable by everybody.
mode_t processUmask() {
    // umask() can tell the mask only by setting another, which would for a moment apply to files
    // made by other threads.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("Umask:")) {
                bool ok = false;
                // The value is octal: "0022" is read as 022, so a group or other write bit is
                // masked out.
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok) return static_cast<mode_t>(mask);
            }
    // Without /proc or the Umask line, the usual default is assumed.
    return 022;
}

// Mode 0664 as requested at creation; the system takes the umask off, so 022 leaves 0644.
constexpr QFileDevice::Permissions fileModes = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                               QFileDevice::WriteGroup | QFileDevice::ReadOther;
// Folders also need the execute bits to be entered: 0775 before the umask.
constexpr QFileDevice::Permissions folderModes = fileModes | QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                                 QFileDevice::ExeOther;

void makeFolder(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir()) return;
    // Makes the parents first; the recursion ends at the first folder that exists.
    makeFolder(info.absolutePath());
    // mkdir also fails when another program has just made the folder, which is as good.
    if (!QDir().mkdir(path, folderModes) && !QFileInfo(path).isDir())
        fail(QStringLiteral("モデルの置き場所を作れません: ") + path);
}

void setSharedMode(const QString& path) {
    ::chmod(QFile::encodeName(path).constData(), 0664 & ~processUmask());
}

// Writes a small file next to its place and renames it there, so readers never see half of it.
void writeAtomically(const QString& path, const QByteArray& bytes) {
    // The temporary file lies in the same folder, since a rename is atomic only within one file
    // system. The random part keeps two writers from sharing a name.
    const QString temporary = path + QLatin1Char('.') + QUuid::createUuid().toString(QUuid::Id128).left(8) +
                              QStringLiteral(".tmp");
    QFile file(temporary);
    // The flush belongs to the check: a full disk may show only when the buffered bytes are
    // written out.
    if (!file.open(QIODevice::WriteOnly, fileModes) || file.write(bytes) != bytes.size() || !file.flush()) {
        file.remove();
        fail(QStringLiteral("モデルを保存できません: ") + path);
    }
    file.close();
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(temporary);
        fail(QStringLiteral("モデルを保存できません: ") + path);
    }
}

// snapshots/<commit>/<file> → ../../blobs/<etag>, replacing what was there in one step.
void linkIntoSnapshot(const QString& snapshot, const QString& file, const QString& etag) {
    const QString link = snapshot + QLatin1Char('/') + file;
    // A relative target keeps the links valid when the whole cache is moved or mounted elsewhere.
    const QByteArray target = QByteArrayLiteral("../../blobs/") + QFile::encodeName(etag);
    char existing[PATH_MAX];
    const ssize_t length = ::readlink(QFile::encodeName(link).constData(), existing, sizeof existing);
    // readlink adds no terminating zero, so the returned length bounds the comparison. It answers
    // −1 for a missing path or one that is no link, and a new link is then made.
    if (length > 0 && QByteArray(existing, static_cast<int>(length)) == target) return;
    const QString temporary = link + QLatin1Char('.') + QUuid::createUuid().toString(QUuid::Id128).left(8) +
                              QStringLiteral(".tmp");
    // symlink refuses a name that exists, so the link is made under a temporary name and renamed
    // over the old one.
    if (::symlink(target.constData(), QFile::encodeName(temporary).constData()) != 0 ||
        ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(link).constData()) != 0) {
        QFile::remove(temporary);
        fail(QStringLiteral("モデルを保存できません: ") + link);
    }
}

// The tag is a courtesy to backup tools: failing to write it stops nothing. The cache folder must
// exist by now, so download calls this after making the blobs folder.
void tagCacheFolder(const QString& cacheFolder) {
    const QString tag = cacheFolder + QStringLiteral("/CACHEDIR.TAG");
    if (QFileInfo::exists(tag)) return;
    QFile file(tag);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, fileModes))
        file.write("Signature: 8a477f597d28d172789f06886806bc55\n"
                   "# This file is a cache directory tag: backup tools may leave this folder out.\n"
                   "# For information about cache directory tags, see:\n"
                   "#\thttps://bford.info/cachedir/\n");
}

// The exclusive lock the hub's own client takes on .locks/<repo folder>/<etag>.lock while it
// writes that blob, so that two programs never append to one partial file.
class BlobLock {
public:
    BlobLock() = default;
    // A copy would close the same descriptor a second time.
    BlobLock(const BlobLock&) = delete;
    BlobLock& operator=(const BlobLock&) = delete;
    ~BlobLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }

    // The path is taken by value because a reference could dangle once the coroutine is suspended.
    // When acquire throws, the unique_ptr closes the descriptor.
    static QCoro::Task<std::unique_ptr<BlobLock>> acquire(QString path, const std::atomic_bool* cancel) {
        makeFolder(QFileInfo(path).absolutePath());
        auto lock = std::make_unique<BlobLock>();
        // Without O_CLOEXEC a child process would inherit the descriptor and keep the lock alive
        // after it is closed here.
        lock->fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0664);
        if (lock->fd_ < 0) fail(QStringLiteral("モデルの置き場所に書けません: ") + path);
        // A blocking flock would stop the thread and its event loop; trying every 200 ms keeps the
        // loop running and lets a cancel through.
        while (::flock(lock->fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) break;  // no locks on this file system: go on alone
            throwIfCancelled(cancel);
            co_await QCoro::sleepFor(std::chrono::milliseconds(200));
        }
        co_return lock;
    }

private:
    int fd_ = -1;
};

// What a HEAD of one file told.
struct FileMeta {
    QString file;
    bool present = false;  // false: an optional file the repository lacks
    QString commit;
    QString etag;          // the blob's name; the SHA-256 of a large (LFS) file
    // Stays −1 for an absent file; a present one leaves fetchMeta with a size of 0 or more.
    qint64 sizeBytes = -1;
    QUrl location;         // where the bytes are: the same address, or a CDN's
    bool large = false;
};

// Where the files of one repository lie. The two methods just join text and do not look at the
// disk.
struct Paths {
    QString cache;
    QString storage;  // models--<owner>--<name>
    QString locks;
    QString blob(const QString& etag) const { return storage + QStringLiteral("/blobs/") + etag; }
    QString snapshot(const QString& commit) const { return storage + QStringLiteral("/snapshots/") + commit; }
};

// "owner/name" becomes "models--owner--name".
QString repoFolderName(const QString& repo) {
    return QStringLiteral("models--") + QString(repo).replace(QLatin1Char('/'), QStringLiteral("--"));
}

// Fills in the default port, so that an address with ":443" and the same https address without it
// compare equal. A different scheme, host or port makes a different origin.
QString origin(const QUrl& url) {
    return url.scheme() + QStringLiteral("://") + url.host() + QLatin1Char(':') +
           QString::number(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
}

QUrl fileAddress(const HubEnvironment& environment, const QString& repo, const QString& revision, const QString& file) {
    QString endpoint = environment.endpoint;
    while (endpoint.endsWith(QLatin1Char('/'))) endpoint.chop(1);
    // Encoding turns the slashes of a revision into %2F, so that "refs/pr/1" stays a single part
    // of the address.
    const QString revisionPart = QString::fromLatin1(QUrl::toPercentEncoding(revision));
    return QUrl(endpoint + QLatin1Char('/') + repo + QStringLiteral("/resolve/") + revisionPart + QLatin1Char('/') +
                    QString::fromLatin1(QUrl::toPercentEncoding(file)),
                QUrl::StrictMode);
}

QNetworkRequest hubRequest(const QUrl& url, const HubEnvironment& environment, std::chrono::milliseconds timeout) {
    QNetworkRequest request(url);
    // Redirects come back to the callers: fetchMeta reads the headers of the redirect itself, and
    // each hop gets a new request, for which the token is decided afresh.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The sizes must be the files' own, not a compressed transfer's.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("sorane"));
    // Qt counts the time without any data, not the whole transfer, so a slow but steady download
    // is not cut off. The setter takes an int, hence the limit.
    request.setTransferTimeout(static_cast<int>(std::min<qint64>(timeout.count(), INT_MAX)));
    // A token goes to the hub only, never to the CDN a large file is served from.
    if (!environment.token.isEmpty() && origin(url) == origin(QUrl(environment.endpoint)))
        request.setRawHeader("Authorization", "Bearer " + environment.token);
    return request;
}

// Answers 0 when no HTTP response arrived at all; the callers treat that as a network failure.
int httpStatus(const QNetworkReply* reply) {
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

QString refusalText(int status, const QNetworkReply* reply, const HubEnvironment& environment, const QString& repo,
                    const QString& file) {
    // The hub's own code tells apart three kinds of 404: no such repository, no such revision, or
    // just no such file.
    const QByteArray code = reply->rawHeader("X-Error-Code");
    switch (status) {
    case 401:
        // With a token set, the text points at the token; without one it suggests logging in.
        if (!environment.token.isEmpty())
            return QStringLiteral("配布元に断られました: %1 が見つからないか、HF_TOKEN のトークンでは使えません").arg(repo);
        return QStringLiteral("配布元に断られました: %1 が見つからないか、ログインが必要です。HF_TOKEN を確かめてください")
            .arg(repo);
    case 403:
        return QStringLiteral("配布元に断られました: %1 を使う許可がありません。配布元のページで利用の条件を確かめてください")
            .arg(repo);
    case 404:
        if (code == "RepoNotFound") return QStringLiteral("配布元に見つかりません: %1").arg(repo);
        if (code == "RevisionNotFound") return QStringLiteral("配布元に見つかりません: %1 のこの版").arg(repo);
        return QStringLiteral("配布元に見つかりません: %1 の %2").arg(repo, file);
    case 429:
        return QStringLiteral("配布元が混み合っています。しばらくしてからもう一度取得してください");
    default:
        return QStringLiteral("配布元でエラーが起きました: HTTP %1").arg(status);
    }
}

QString networkText(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::TimeoutError:
    // A cancel by the user ends in the same error, so callers must look at the cancel flag before
    // asking for this text.
    case QNetworkReply::OperationCanceledError:  // the transfer timeout
    case QNetworkReply::ProxyTimeoutError:
        return noAnswerText;
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("配布元との安全な接続を確かめられません");
    default:
        return noNetworkText;
    }
}

// Waits for reply, aborting it when cancel is set.
QCoro::Task<> settle(QNetworkReply* reply, const std::atomic_bool* cancel) {
    // The wait itself does not look at the flag. This timer does, and its abort finishes the
    // reply, which ends the wait. settle throws nothing for a cancel or a failed reply: the caller
    // checks both afterwards.
    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, reply, [reply, cancel] {
        if (isCancelled(cancel)) reply->abort();
    });
    poll.start();
    // A finished reply would not signal again, so it must not be waited for. No limit is needed
    // here, as the request carries its own transfer timeout.
    if (!reply->isFinished()) co_await qCoro(reply).waitForFinished(std::chrono::milliseconds(-1));
    poll.stop();
    co_await leaveSignalHandler();
}

// Reduces W/"abc" and "abc" alike to the bare abc, which can then name a blob.
QString normalizedEtag(QByteArray etag) {
    etag = etag.trimmed();
    if (etag.startsWith("W/")) etag = etag.mid(2);
    while (etag.startsWith('"')) etag = etag.mid(1);
    while (etag.endsWith('"')) etag.chop(1);
    return QString::fromLatin1(etag);
}

// HEAD without following the hub's redirect to a CDN (its headers describe the file), but
// following a relative one (a renamed repository).
QCoro::Task<FileMeta> fetchMeta(QNetworkAccessManager& network, const HubEnvironment& environment, QString repo,
                                QString revision, QString file, bool required, const std::atomic_bool* cancel) {
    FileMeta meta;
    meta.file = file;
    QUrl url = fileAddress(environment, repo, revision, file);
    // Each relative redirect, up to five of them, takes another round; every other outcome returns
    // or throws.
    for (int hop = 0;; ++hop) {
        throwIfCancelled(cancel);
        std::unique_ptr<QNetworkReply> reply(network.head(hubRequest(url, environment, environment.metadataTimeout)));
        co_await settle(reply.get(), cancel);
        throwIfCancelled(cancel);
        const int status = httpStatus(reply.get());
        // Status 0 means that the request ended without a response, so the network error is the
        // one thing to report.
        if (status == 0) fail(networkText(reply->error()));
        if (status >= 300 && status < 400) {
            const QUrl target = QUrl(QString::fromUtf8(reply->rawHeader("Location")));
            if (target.isRelative() && target.host().isEmpty() && hop < 5) {
                url = url.resolved(target);
                continue;
            }
            // An absolute target is not requested here: its address is kept for fetchBlob, and the
            // headers below are still those of the hub.
            meta.location = url.resolved(target);
        } else if (status >= 200 && status < 300) {
            meta.location = url;
        } else if (status == 404 && !required && reply->rawHeader("X-Error-Code") != "RepoNotFound" &&
                   reply->rawHeader("X-Error-Code") != "RevisionNotFound") {
            // An optional file that is missing is no failure. The commit is kept so that download
            // can note the absence under it.
            meta.commit = QString::fromLatin1(reply->rawHeader("X-Repo-Commit"));
            co_return meta;
        } else {
            fail(refusalText(status, reply.get(), environment, repo, file));
        }
        meta.present = true;
        meta.commit = QString::fromLatin1(reply->rawHeader("X-Repo-Commit")).trimmed();
        // For a large file the linked etag is the one that describes the content; a small file has
        // just the ordinary ETag.
        QByteArray etag = reply->rawHeader("X-Linked-Etag");
        if (etag.isEmpty()) etag = reply->rawHeader("ETag");
        meta.etag = normalizedEtag(etag);
        // Content-Length is used for a 2xx answer alone, since on a redirect it would count the
        // redirect's own body.
        const QByteArray linkedSize = reply->rawHeader("X-Linked-Size");
        bool sizeOk = false;
        if (!linkedSize.isEmpty())
            meta.sizeBytes = linkedSize.trimmed().toLongLong(&sizeOk);
        else if (status < 300)
            meta.sizeBytes = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&sizeOk);
        // A failed conversion gives 0, which would pass for an empty file.
        if (!sizeOk) meta.sizeBytes = -1;
        meta.large = isSha256(meta.etag);
        // Commit and etag are about to become path names and the size decides when a download is
        // complete, so an answer lacking any of them is refused before anything is written.
        if (!isCommitHash(meta.commit) || !isSafeComponent(meta.etag) || meta.sizeBytes < 0)
            fail(QStringLiteral("配布元の応答が正しくありません。HF_ENDPOINT を確かめてください: ") + environment.endpoint);
        co_return meta;
    }
}

// The metadata of every model file, all at the commit the first one named, so that a repository
// updated meanwhile cannot mix two versions.
QCoro::Task<std::vector<FileMeta>> fetchAllMeta(QNetworkAccessManager& network, const HubEnvironment& environment,
                                                QString repo, QString revision, const std::atomic_bool* cancel) {
    std::vector<FileMeta> metas;
    QString commit;
    for (const QString& file : ModelHub::modelFiles()) {
        const bool required = ModelHub::requiredFiles().contains(file);
        // Asked for "main", the first file goes out with "main"; the files after it use the commit
        // hash from its answer.
        QString at = commit;
        if (at.isEmpty()) at = revision;
        FileMeta meta = co_await fetchMeta(network, environment, repo, at, file, required, cancel);
        if (commit.isEmpty() && isCommitHash(meta.commit)) commit = meta.commit;
        metas.push_back(std::move(meta));
    }
    co_return metas;
}

// Sums the bytes over all files; reports every 100 ms or 1 %, and always at the start and end.
class Tally {
public:
    Tally(std::function<void(DownloadProgress)> report, qint64 total, qint64 done)
        : report_(std::move(report)), progress_{done, total} {}
    // bytes may be negative, when a restart takes back what was counted; the absolute difference
    // below covers that too.
    void add(qint64 bytes, bool force = false) {
        progress_.doneBytes += bytes;
        if (!report_) return;
        // With a total of 500 MB the 1 % rule fires after 5 MB. A total of 0 makes it true on each
        // call.
        if (force || !sinceReport_.isValid() || sinceReport_.elapsed() >= 100 ||
            std::abs(progress_.doneBytes - reportedBytes_) * 100 >= progress_.totalBytes) {
            sinceReport_.start();
            reportedBytes_ = progress_.doneBytes;
            report_(progress_);
        }
    }

private:
    std::function<void(DownloadProgress)> report_;
    DownloadProgress progress_;
    qint64 reportedBytes_ = 0;
    // Invalid until the first report, which therefore goes out at once.
    QElapsedTimer sinceReport_;
};

// Fetches one blob into blobs/<etag>.incomplete, resuming what an earlier attempt left there,
// and renames it into place only when its size and (for a large file) its SHA-256 are right.
// resumedBytes: what the tally already counts for this file.
QCoro::Task<> fetchBlob(QNetworkAccessManager& network, const HubEnvironment& environment, const Paths& paths,
                        QString repo, FileMeta meta, qint64 resumedBytes, Tally& tally, const std::atomic_bool* cancel) {
    const QString blobPath = paths.blob(meta.etag);
    const QString partialPath = blobPath + QStringLiteral(".incomplete");
    const QString lockPath = paths.locks + QLatin1Char('/') + meta.etag + QStringLiteral(".lock");
    // Held until the coroutine ends, also by an exception, so it covers the size check, the
    // appending and the rename.
    const auto lock = co_await BlobLock::acquire(lockPath, cancel);
    // Must come after the lock: before it, another program could still finish the blob between the
    // check and the download. The tally then gets the part of this file it had not counted yet.
    if (QFileInfo(blobPath).size() == meta.sizeBytes && QFileInfo(blobPath).isFile()) {
        // Another program finished it while we waited.
        tally.add(meta.sizeBytes - resumedBytes);
        co_return;
    }

    QFile partial(partialPath);
    if (!partial.open(QIODevice::ReadWrite, fileModes)) fail(QStringLiteral("モデルを保存できません: ") + partialPath);
    // The size is read again under the lock. If the tally counted 300 bytes and the file now has
    // 500, the line below adds 200.
    qint64 offset = partial.size();
    tally.add(offset - resumedBytes);  // another program may have gone on meanwhile
    auto hash = std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256);
    // Brings file, hash and tally back to nothing together; the tally needs the old offset, so
    // that is zeroed last.
    const auto restart = [&] {
        partial.resize(0);
        partial.seek(0);
        hash->reset();
        tally.add(-offset);
        offset = 0;
    };
    // A small file has no checksum to catch a bad resumption: it comes whole from one answer.
    if (offset > meta.sizeBytes || (offset > 0 && !meta.large)) restart();
    if (offset > 0 && meta.large) {
        // A hash cannot be resumed: the bytes already there are read again, on a worker, since a
        // resumed gigabyte would otherwise stall the screens. The hash is used by one thread at a time.
        // (Named, not a temporary in the co_await: GCC 12 destroys such a temporary's captures twice.)
        QCryptographicHash* state = hash.get();
        // Path and length are copied for the worker. The hash is reached by pointer, which holds
        // because the coroutine keeps it and stays suspended until the reading ends.
        const auto readPrefix = [state, path = partialPath, length = offset] {
            // The worker opens its own QFile, since partial belongs to the thread of the
            // coroutine.
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) return false;
            for (qint64 left = length; left > 0;) {
                // Pieces of 4 MiB keep the memory small whatever the size of the file.
                const QByteArray piece = file.read(std::min<qint64>(left, 4 << 20));
                // An early end means the file is shorter than expected; the hash would then not
                // match the offset the download resumes from.
                if (piece.isEmpty()) return false;
                state->addData(piece);
                left -= piece.size();
            }
            return true;
        };
        QFuture<bool> reading = QtConcurrent::run(readPrefix);
        const bool read = co_await reading;
        if (!read) fail(QStringLiteral("モデルを保存できません: ") + partialPath);
    }
    // New bytes must follow directly on those already hashed.
    partial.seek(offset);

    QUrl url = meta.location;
    // Redirects and fresh starts share this counter, so a server that keeps answering with either
    // cannot hold the loop forever.
    for (int hop = 0;; ++hop) {
        throwIfCancelled(cancel);
        QNetworkRequest request = hubRequest(url, environment, environment.downloadTimeout);
        // An open range: "bytes=500-" asks for everything from byte 500 on.
        if (offset > 0) request.setRawHeader("Range", "bytes=" + QByteArray::number(offset) + '-');
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        // take runs inside a Qt signal, through which no exception may pass. It sets one of these
        // flags and aborts; the code after settle turns the flag into an error.
        bool writeFailed = false;
        bool tooLong = false;
        bool badRange = false;
        bool receiving = false;
        qint64 received = 0;
        const auto take = [&] {
            if (writeFailed || tooLong || badRange || !reply->isOpen()) return;
            const int status = httpStatus(reply.get());
            // The body of a redirect or an error page is read and dropped, so that it never
            // reaches the blob.
            if (status != 200 && status != 206) {
                reply->readAll();
                return;
            }
            if (!receiving) {
                receiving = true;
                if (status == 200 && offset > 0) {
                    restart();  // the server sends the whole file again
                } else if (status == 206) {
                    // A partial answer has to start exactly at the offset, or its bytes would land
                    // in the wrong place: at offset 500 the header must begin with "bytes 500-".
                    const QByteArray range = reply->rawHeader("Content-Range");
                    if (!range.startsWith("bytes " + QByteArray::number(offset) + '-')) {
                        badRange = true;
                        reply->abort();
                        return;
                    }
                }
            }
            const QByteArray chunk = reply->readAll();
            if (chunk.isEmpty()) return;
            // Checked before writing, so the partial file never grows beyond the announced size.
            if (partial.pos() + chunk.size() > meta.sizeBytes) {
                tooLong = true;
                reply->abort();
                return;
            }
            if (partial.write(chunk) != chunk.size()) {
                writeFailed = true;
                reply->abort();
                return;
            }
            // The hash takes the same bytes in the same order as the file, so the finished file
            // need not be read again.
            if (meta.large) hash->addData(chunk);
            received += chunk.size();
            tally.add(chunk.size());
        };
        QObject::connect(reply.get(), &QIODevice::readyRead, reply.get(), take);
        co_await settle(reply.get(), cancel);
        // Takes what is still buffered after the last readyRead.
        take();
        partial.flush();
        // A following round, after a redirect for example, resumes behind what is now written.
        offset = partial.pos();

        if (isCancelled(cancel)) fail(cancelledText);  // what arrived stays for the next attempt
        if (writeFailed) fail(QStringLiteral("モデルを保存できません: ") + partialPath);
        // A file that runs past its size is no usable beginning for a later attempt, so it is
        // removed, unlike after a break in the network.
        if (tooLong) {
            partial.remove();
            fail(QStringLiteral("取得したファイルが壊れていました: %1。もう一度取得してください").arg(meta.file));
        }
        const int status = httpStatus(reply.get());
        if (badRange || status == 416) {
            // The server does not resume this part: the next request starts over.
            if (hop >= 5) fail(interruptedText);
            restart();
            continue;
        }
        if (status >= 300 && status < 400) {
            const QUrl target = QUrl(QString::fromUtf8(reply->rawHeader("Location")));
            // An empty Location would resolve to the address just asked for.
            if (hop >= 5 || target.isEmpty()) fail(QStringLiteral("配布元でエラーが起きました: HTTP %1").arg(status));
            // Resolving against the current address lets both relative and absolute targets work.
            url = url.resolved(target);
            continue;
        }
        if (status >= 400) fail(refusalText(status, reply.get(), environment, repo, meta.file));
        // With bytes already on disk the text says that the next attempt resumes; with none, the
        // line below names the network problem instead.
        if ((status == 0 || reply->error() != QNetworkReply::NoError) && (received > 0 || offset > 0))
            fail(interruptedText);
        if (status == 0 || reply->error() != QNetworkReply::NoError) fail(networkText(reply->error()));
        break;
    }

    // A connection can end early without an error being reported; the size tells, and the part
    // stays for resuming.
    if (offset != meta.sizeBytes) fail(interruptedText);
    // Bytes with the wrong checksum must go, or the next attempt would build on them and fail
    // again.
    if (meta.large && QString::fromLatin1(hash->result().toHex()) != meta.etag) {
        partial.remove();
        fail(QStringLiteral("取得したファイルが壊れていました: %1。もう一度取得してください").arg(meta.file));
    }
    partial.close();
    // The partial file may have been started by another program with other modes, and chmod,
    // unlike open, does not apply the umask by itself.
    setSharedMode(partialPath);
    // Both names lie in the same folder, so the blob appears in one step and whole, while the lock
    // is still held.
    if (::rename(QFile::encodeName(partialPath).constData(), QFile::encodeName(blobPath).constData()) != 0)
        fail(QStringLiteral("モデルを保存できません: ") + blobPath);
}

// A safetensors file is an 8-byte little-endian header length, a JSON header, and the tensors'
// bytes; the highest end offset in the header tells the file's full size.
bool safetensorsComplete(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray prefix = file.read(8);
    if (prefix.size() != 8) return false;
    quint64 headerBytes = 0;
    // Starts at the highest byte: a prefix of 10 01 followed by zeros, in hex, gives 0x0110 = 272.
    for (int i = 7; i >= 0; --i) headerBytes = (headerBytes << 8) | static_cast<quint8>(prefix[i]);
    const qint64 fileBytes = file.size();
    // Bounds the length before it is used for reading, since the first bytes of a damaged file
    // could claim any size.
    if (headerBytes == 0 || headerBytes > 100u * 1024 * 1024 || static_cast<qint64>(headerBytes) > fileBytes - 8) return false;
    const QJsonDocument header = QJsonDocument::fromJson(file.read(static_cast<qint64>(headerBytes)));
    if (!header.isObject()) return false;
    double end = 0;
    const QJsonObject tensors = header.object();
    for (auto it = tensors.begin(); it != tensors.end(); ++it) {
        // This entry holds free text about the file and has no offsets.
        if (it.key() == QLatin1String("__metadata__")) continue;
        const QJsonValue offsets = it.value().toObject().value(QLatin1String("data_offsets"));
        if (!offsets.isArray() || offsets.toArray().size() != 2) return false;
        // The default of −1 makes an offset that is no number fail the check below.
        const double begin = offsets.toArray().at(0).toDouble(-1);
        const double stop = offsets.toArray().at(1).toDouble(-1);
        if (begin < 0 || stop < begin) return false;
        end = std::max(end, stop);
    }
    // Offsets count from the end of the header: with a header of 272 bytes and a highest offset of
    // 1000, the file must have exactly 1280 bytes. Extra bytes at the end fail as well as missing
    // ones.
    return 8.0 + static_cast<double>(headerBytes) + end == static_cast<double>(fileBytes);
}

}  // namespace

HubEnvironment HubEnvironment::fromProcess() { return fromEnvironment(QProcessEnvironment::systemEnvironment()); }

// Reads the given variables rather than the process's own, though the home folder and the token
// file may still come from the machine. An empty variable counts as unset.
HubEnvironment HubEnvironment::fromEnvironment(const QProcessEnvironment& variables) {
    HubEnvironment environment;
    const auto value = [&](const char* name) { return variables.value(QString::fromLatin1(name)).trimmed(); };
    QString userHome = value("HOME");
    if (userHome.isEmpty()) userHome = QDir::homePath();
    const auto path = [&](const char* name) { return expandHome(value(name), userHome); };
    environment.endpoint = value("HF_ENDPOINT");
    if (environment.endpoint.isEmpty()) environment.endpoint = QStringLiteral("https://huggingface.co");
    while (environment.endpoint.endsWith(QLatin1Char('/'))) environment.endpoint.chop(1);

    // The base folder is HF_HOME, else "huggingface" under XDG_CACHE_HOME, else under ~/.cache.
    // The token file is looked for there too, even when the cache folder is set separately.
    QString home = path("HF_HOME");
    if (home.isEmpty()) {
        QString xdgCache = path("XDG_CACHE_HOME");
        if (xdgCache.isEmpty()) xdgCache = userHome + QStringLiteral("/.cache");
        home = xdgCache + QStringLiteral("/huggingface");
    }
    // The two direct settings name the cache folder itself and win over the base folder, to which
    // "/hub" is added.
    environment.cacheFolder = path("HF_HUB_CACHE");
    if (environment.cacheFolder.isEmpty()) environment.cacheFolder = path("HUGGINGFACE_HUB_CACHE");
    if (environment.cacheFolder.isEmpty()) environment.cacheFolder = home + QStringLiteral("/hub");

    environment.offline = isTrue(value("HF_HUB_OFFLINE")) || isTrue(value("TRANSFORMERS_OFFLINE"));

    // A variable wins over the token file. If neither gives a token it stays empty, and hubRequest
    // sends no Authorization header.
    QString token = value("HF_TOKEN");
    if (token.isEmpty()) token = value("HUGGING_FACE_HUB_TOKEN");
    if (token.isEmpty()) {
        QString tokenPath = path("HF_TOKEN_PATH");
        if (tokenPath.isEmpty()) tokenPath = home + QStringLiteral("/token");
        QFile file(tokenPath);
        if (file.open(QIODevice::ReadOnly)) token = QString::fromUtf8(file.readAll());
    }
    // A line break would end the header line early when the token is sent; token files often end
    // in one.
    token.remove(QLatin1Char('\r'));
    token.remove(QLatin1Char('\n'));
    environment.token = token.trimmed().toUtf8();

    environment.metadataTimeout = secondsSetting(variables, QStringLiteral("HF_HUB_ETAG_TIMEOUT"), environment.metadataTimeout);
    environment.downloadTimeout =
        secondsSetting(variables, QStringLiteral("HF_HUB_DOWNLOAD_TIMEOUT"), environment.downloadTimeout);
    return environment;
}

// The free-space query is kept as a function object. QStorageInfo answers −1 for a folder it
// cannot judge, and download then leaves out the check.
ModelHub::ModelHub(HubEnvironment environment)
    : environment_(std::move(environment)),
      freeSpace_([](const QString& folder) { return QStorageInfo(folder).bytesAvailable(); }) {}

// The order matters: the first file must be a required one, because its answer supplies the commit
// for the others and for the snapshot.
const QStringList& ModelHub::modelFiles() {
    static const QStringList files{
        QStringLiteral("config.json"),       QStringLiteral("generation_config.json"),
        QStringLiteral("vocab.json"),        QStringLiteral("merges.txt"),
        QStringLiteral("tokenizer.json"),    QStringLiteral("added_tokens.json"),
        QStringLiteral("special_tokens_map.json"), QStringLiteral("normalizer.json"),
        QStringLiteral("model.safetensors"),
    };
    return files;
}

// fetchMeta fails when one of these is missing at the hub, and folderProblem when one is missing
// on disk.
const QStringList& ModelHub::requiredFiles() {
    static const QStringList files{QStringLiteral("config.json"), QStringLiteral("generation_config.json"),
                                   QStringLiteral("vocab.json"), QStringLiteral("merges.txt"),
                                   QStringLiteral("model.safetensors")};
    return files;
}

// An empty answer means that the folder is usable. isFile follows links, so a link whose blob is
// gone counts as a missing file. The header of the weights is read last, after the cheap checks.
QString ModelHub::folderProblem(const QString& folder) {
    if (!QFileInfo(folder).isDir()) return QStringLiteral("モデルのフォルダがありません: ") + folder;
    for (const QString& file : requiredFiles())
        if (!QFileInfo(folder + QLatin1Char('/') + file).isFile())
            return QStringLiteral("モデルのフォルダに %1 がありません").arg(file);
    if (!QFileInfo(folder + QStringLiteral("/added_tokens.json")).isFile() &&
        !QFileInfo(folder + QStringLiteral("/tokenizer.json")).isFile())
        return QStringLiteral("モデルのフォルダに added_tokens.json も tokenizer.json もありません");
    if (!safetensorsComplete(folder + QStringLiteral("/model.safetensors")))
        return QStringLiteral("model.safetensors が壊れているか、途中までしかありません");
    return {};
}

QString ModelHub::repoFolder(const QString& repo) const {
    return environment_.cacheFolder + QLatin1Char('/') + repoFolderName(repo);
}

// Works from the disk alone. A malformed name gives nullopt instead of an exception, the same as a
// model that is not there.
std::optional<QString> ModelHub::installedFolder(const QString& repo, const QString& revision) const {
    try {
        checkRepo(repo);
        checkRevision(revision);
    } catch (const ModelError&) {
        return std::nullopt;
    }
    const QString storage = repoFolder(repo);
    QString commit;
    // A full hash leads straight to its snapshot; a branch or tag goes through its file under
    // refs, which holds the hash.
    if (isCommitHash(revision) && QFileInfo(storage + QStringLiteral("/snapshots/") + revision).isDir()) {
        commit = revision;
    } else {
        QFile ref(storage + QStringLiteral("/refs/") + revision);
        if (!ref.open(QIODevice::ReadOnly)) return std::nullopt;
        // A hash has 40 characters, so reading 256 bytes is ample and a damaged, huge file is not
        // loaded.
        commit = QString::fromLatin1(ref.read(256)).trimmed();
    }
    if (!isCommitHash(commit)) return std::nullopt;
    const QString snapshot = storage + QStringLiteral("/snapshots/") + commit;
    // A snapshot that lacks files or has cut-off weights counts as not installed.
    if (!folderProblem(snapshot).isEmpty()) return std::nullopt;
    return snapshot;
}

// The sum over the files the repository has, whether or not some of them are in the cache already.
QCoro::Task<qint64> ModelHub::downloadSize(QString repo, QString revision) {
    checkRepo(repo);
    checkRevision(revision);
    if (environment_.offline) fail(offlineText);
    QNetworkAccessManager network;
    const std::vector<FileMeta> metas = co_await fetchAllMeta(network, environment_, repo, revision, nullptr);
    qint64 total = 0;
    for (const FileMeta& meta : metas)
        if (meta.present) total += meta.sizeBytes;
    co_return total;
}

QCoro::Task<QString> ModelHub::download(QString repo, std::function<void(DownloadProgress)> progress,
                                        const std::atomic_bool* cancel, QString revision) {
    checkRepo(repo);
    checkRevision(revision);
    throwIfCancelled(cancel);
    if (environment_.offline) {
        // Offline, an installed model still satisfies the request without a connection.
        if (auto folder = installedFolder(repo, revision)) co_return *folder;
        fail(offlineText);
    }
    const HubEnvironment environment = environment_;  // the hub object may change while we wait
    const FreeSpaceQuery freeSpace = freeSpace_;
    Paths paths;
    paths.cache = environment.cacheFolder;
    paths.storage = environment.cacheFolder + QLatin1Char('/') + repoFolderName(repo);
    paths.locks = environment.cacheFolder + QStringLiteral("/.locks/") + repoFolderName(repo);

    QNetworkAccessManager network;
    const std::vector<FileMeta> metas = co_await fetchAllMeta(network, environment, repo, revision, cancel);
    // The first entry is config.json, a required file, so fetchMeta has either checked this to be
    // a full hash or thrown.
    const QString commit = metas.front().commit;

    struct Missing {
        // Points into metas, which is not changed afterwards and outlives this list.
        const FileMeta* meta;
        qint64 resumedBytes;
    };
    std::vector<Missing> missing;
    qint64 totalBytes = 0;
    qint64 resumedBytes = 0;
    for (const FileMeta& meta : metas) {
        if (!meta.present) continue;
        const QFileInfo blob(paths.blob(meta.etag));
        // A blob of the right size is taken as finished: fetchBlob gives a file this name only
        // after its checks.
        if (blob.isFile() && blob.size() == meta.sizeBytes) continue;
        // A partial file that does not exist has size 0. The limit keeps an overlong one from
        // counting for more than the file itself.
        const qint64 resumed = std::min(QFileInfo(paths.blob(meta.etag) + QStringLiteral(".incomplete")).size(), meta.sizeBytes);
        missing.push_back({&meta, resumed});
        totalBytes += meta.sizeBytes;
        resumedBytes += resumed;
    }

    // Has to come first: the free space is asked for this folder, and the tag below needs the
    // cache folder above it.
    makeFolder(paths.storage + QStringLiteral("/blobs"));
    tagCacheFolder(paths.cache);
    // Only what is still to come must fit: of 1000 bytes with 300 already there, 700.
    const qint64 neededBytes = totalBytes - resumedBytes;
    const QString blobs = paths.storage + QStringLiteral("/blobs");
    qint64 freeBytes = -1;
    if (freeSpace) freeBytes = freeSpace(blobs);
    if (neededBytes > 0 && freeBytes >= 0 && neededBytes > freeBytes)
        fail(QStringLiteral("空き容量が足りません: あと %1 必要ですが、空きは %2 です")
                 .arg(downloadSizeText(neededBytes), downloadSizeText(freeBytes)));

    // Starting from the resumed bytes lets the progress begin where the earlier attempt ended.
    Tally tally(std::move(progress), totalBytes, resumedBytes);
    tally.add(0, true);
    // One file after another, in the order of modelFiles, so the weights come last.
    for (const Missing& file : missing)
        co_await fetchBlob(network, environment, paths, repo, *file.meta, file.resumedBytes, tally, cancel);
    tally.add(0, true);

    const QString snapshot = paths.snapshot(commit);
    makeFolder(snapshot);
    // Links are made once every blob is in place, so none points to a file still on its way.
    for (const FileMeta& meta : metas) {
        if (meta.present) {
            linkIntoSnapshot(snapshot, meta.file, meta.etag);
        } else if (isCommitHash(meta.commit)) {
            // The hub's client notes a file the repository lacks, so that nobody asks again.
            const QString absent = paths.storage + QStringLiteral("/.no_exist/") + meta.commit;
            makeFolder(absent);
            QFile marker(absent + QLatin1Char('/') + meta.file);
            if (!marker.exists()) marker.open(QIODevice::WriteOnly, fileModes);
        }
    }
    // The same check installedFolder makes, so a reference is not moved to a snapshot that would
    // then be refused.
    const QString problem = folderProblem(snapshot);
    if (!problem.isEmpty()) fail(problem);
    // The reference moves last: until the new snapshot is whole, an older one stays in use.
    if (revision != commit) {
        const QString ref = paths.storage + QStringLiteral("/refs/") + revision;
        // A revision with slashes needs its parent folders under refs. One given as the full
        // commit hash needs no reference at all.
        makeFolder(QFileInfo(ref).absolutePath());
        QFile current(ref);
        // A reference that already names this commit is left untouched.
        if (!current.open(QIODevice::ReadOnly) || QString::fromLatin1(current.readAll()).trimmed() != commit)
            writeAtomically(ref, commit.toLatin1());
    }
    co_return snapshot;
}

}  // namespace sorane::whisper

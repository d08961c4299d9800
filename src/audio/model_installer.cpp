/*
 * Downloads a model archive, checks it and puts it into its locale's folder, all in one coroutine.
 * The bytes are counted and hashed while they are written to a temporary folder; a complete
 * download with the right digest goes on to tar, whose member list is examined before anything is
 * extracted. isModel then picks the folder to keep, and a rename under a process-wide mutex puts
 * it in place. Failures leave as VoiceInputError, while destructors remove the temporary folder
 * and clear the active flag.
 */
#include "audio/model_installer.h"

#include "core/dictation.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorotimer.h>

#include <memory>
#include <mutex>

namespace sorane {

void ModelInstallProgress::setFraction(double fraction) {
    // Setting the same value again emits nothing, so bound screens update on real changes alone.
    if (fraction == fraction_) return;
    fraction_ = fraction;
    Q_EMIT fractionChanged();
}

void ModelInstallProgress::setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    Q_EMIT activeChanged();
}

namespace {

// A stalled server must not leave the model "installing" for ever.
constexpr int transferTimeoutMs = 30000;

[[noreturn]] void fail(const QString& text) { throw VoiceInputError(text); }

// QCoro resumes a coroutine inside the signal that ended the wait; hopping through the event loop
// first lets the coroutine destroy the signalling object safely.
QCoro::Task<> leaveSignalHandler() { co_await QCoro::sleepFor(std::chrono::milliseconds(0)); }

struct ProcessResult {
    bool ok = false;
    QByteArray output;
    // What tar wrote to standard error, or QProcess's own message when tar could not be started.
    QString error;
};

QCoro::Task<ProcessResult> runTar(QStringList arguments) {
    QProcess process;
    process.setProgram(QStringLiteral("tar"));
    process.setArguments(arguments);
    process.start();
    auto awaitable = qCoro(process);
    if (!co_await awaitable.waitForStarted()) {
        co_await leaveSignalHandler();
        co_return ProcessResult{false, {}, process.errorString()};
    }
    // -1 sets no time limit, since unpacking a large model may take long.
    co_await awaitable.waitForFinished(-1);
    // The process is a local that dies at co_return, and this coroutine was resumed from one of
    // its signals.
    co_await leaveSignalHandler();
    // The exit code means something only after a normal exit, so a crashed tar is ruled out first.
    const bool ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    co_return ProcessResult{ok, process.readAllStandardOutput(),
                            QString::fromLocal8Bit(process.readAllStandardError()).trimmed()};
}

// Only plain files and folders with relative names that stay inside the target.
bool isSafeMemberName(const QString& name) {
    // "a/b" and "a..b" pass; "/a", "a/../b" and an empty name do not, because ".." is compared
    // with whole path parts.
    if (name.isEmpty() || name.startsWith(QLatin1Char('/'))) return false;
    for (const QString& part : name.split(QLatin1Char('/')))
        if (part == QStringLiteral("..")) return false;
    return true;
}

QStringList tarArguments(std::initializer_list<const char*> options, const QString& archive) {
    QStringList arguments;
    for (const char* option : options) arguments << QString::fromLatin1(option);
    arguments << QStringLiteral("--file") << archive;
    return arguments;
}

QCoro::Task<> unpack(QString archive, QString target) {
    const QStringList listNames = tarArguments({"--list"}, archive);
    const QStringList listDetails = tarArguments({"--list", "--verbose"}, archive);
    // The archive is listed twice: the plain list gives bare names, the verbose one gives the
    // member type as its first character. Line i of one describes line i of the other.
    const ProcessResult names = co_await runTar(listNames);
    const ProcessResult details = co_await runTar(listDetails);
    if (!names.ok || !details.ok) fail(QStringLiteral("モデルのファイルを開けません: ") + names.error);
    const QList<QByteArray> nameLines = names.output.split('\n');
    const QList<QByteArray> detailLines = details.output.split('\n');
    // Pairing by index holds only while both lists have the same number of lines.
    if (nameLines.size() != detailLines.size()) fail(QStringLiteral("モデルのファイルの中身が正しくありません"));
    for (qsizetype i = 0; i < nameLines.size(); ++i) {
        // The output ends in a newline, so split leaves an empty last piece: "a\nb\n" gives "a",
        // "b" and "".
        if (nameLines[i].isEmpty()) continue;
        // '-' is a plain file and 'd' a folder. A link or device shows another letter, and one
        // such member refuses the whole archive before extraction.
        const char type = detailLines[i].isEmpty() ? '?' : detailLines[i].front();
        if ((type != '-' && type != 'd') || !isSafeMemberName(QString::fromUtf8(nameLines[i])))
            fail(QStringLiteral("モデルのファイルの中身が正しくありません"));
    }
    // The extracted files belong to the user who runs the program, and the umask applies to the
    // modes stored in the archive.
    QStringList extract = tarArguments({"--extract", "--no-same-owner", "--no-same-permissions"}, archive);
    extract << QStringLiteral("--directory") << target;
    const ProcessResult extracted = co_await runTar(extract);
    if (!extracted.ok) fail(QStringLiteral("モデルのファイルを展開できません: ") + extracted.error);
}

// The model is at the top of the archive or in its only folder.
std::optional<QString> modelRoot(const QString& unpacked, const std::function<bool(const QString&)>& isModel) {
    // With model.json at the top the unpacked folder itself is returned; with ja/model.json it is
    // unpacked/ja. Hidden entries count too, so a folder next to a dot file is not the only entry.
    if (isModel(unpacked)) return unpacked;
    const QStringList entries = QDir(unpacked).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    if (entries.size() == 1) {
        const QString inner = unpacked + QLatin1Char('/') + entries.front();
        if (QFileInfo(inner).isDir() && isModel(inner)) return inner;
    }
    return std::nullopt;
}

std::mutex& placementMutex() {
    // One mutex for the whole process, created on the first call, so that installations on
    // different threads place their folders one at a time.
    static std::mutex mutex;
    return mutex;
}

}  // namespace

QCoro::Task<> installModelPackage(ModelPackage package, QString modelsDir,
                                  std::function<bool(const QString& folder)> isModel,
                                  ModelInstallProgress* progressObject) {
    // The object may be destroyed while the coroutine is suspended; QPointer then reads as null,
    // so each use tests it first.
    QPointer<ModelInstallProgress> progress(progressObject);
    // Clears the flag on every way out, exceptions included. It refers to the pointer declared
    // before it, which therefore outlives it.
    struct ActiveGuard {
        QPointer<ModelInstallProgress>& progress;
        ~ActiveGuard() {
            if (progress) progress->setActive(false);
        }
    } activeGuard{progress};
    if (progress) {
        progress->setFraction(0);
        progress->setActive(true);
    }

    if (!QDir().mkpath(modelsDir)) fail(QStringLiteral("モデルの置き場所を作れません: ") + modelsDir);
    // Everything happens in a folder of our own beside the models, removed whatever happens, so
    // the final rename stays on one file system and nothing half-done is ever visible.
    QTemporaryDir work(modelsDir + QStringLiteral("/.install-XXXXXX"));
    if (!work.isValid()) fail(QStringLiteral("モデルの置き場所に書けません: ") + work.errorString());
    const QString archivePath = work.filePath(QStringLiteral("package"));
    const QString unpacked = work.filePath(QStringLiteral("unpacked"));

    {
        // The end of this block closes the archive and destroys the reply and the network manager
        // before tar opens the file.
        QFile archive(archivePath);
        if (!archive.open(QIODevice::WriteOnly)) fail(QStringLiteral("モデルを保存できません: ") + archive.errorString());
        QCryptographicHash hash(QCryptographicHash::Sha256);
        qint64 received = 0;
        bool tooLarge = false;
        bool writeFailed = false;

        QNetworkAccessManager network;
        QNetworkRequest request(package.address);
        request.setTransferTimeout(transferTimeoutMs);
        QNetworkReply* reply = network.get(request);
        // The reply is also a child of the manager. Declared later, it is destroyed first and
        // leaves the parent's list, so it is deleted once.
        std::unique_ptr<QNetworkReply> owner(reply);
        const auto take = [&] {
            // After an abort, further calls must neither read on nor change the recorded outcome.
            if (tooLarge || writeFailed) return;
            const QByteArray chunk = reply->readAll();
            received += chunk.size();
            // Tested before the write, so no more than the announced size reaches the disk. With
            // 1000 bytes announced and 900 received, a chunk of 200 makes 1100 and aborts the
            // transfer unwritten.
            if (received > package.sizeBytes) {
                tooLarge = true;
                reply->abort();
                return;
            }
            hash.addData(chunk);
            if (archive.write(chunk) != chunk.size()) {
                writeFailed = true;
                reply->abort();
                return;
            }
            if (progress) progress->setFraction(static_cast<double>(received) / static_cast<double>(package.sizeBytes));
        };
        QObject::connect(reply, &QIODevice::readyRead, reply, take);
        // A finished reply does not signal again, so the wait is entered only while the signal is
        // still to come.
        if (!reply->isFinished()) co_await qCoro(reply).waitForFinished();
        co_await leaveSignalHandler();
        // Picks up bytes that arrived after the last readyRead was handled; the size and digest
        // checks below need them.
        take();

        // These two flags come before the reply's error, because abort() sets a cancellation error
        // that would hide the real reason.
        if (tooLarge) fail(QStringLiteral("モデルの大きさが目録と違います"));
        if (writeFailed) fail(QStringLiteral("モデルを保存できません: ") + archive.errorString());
        if (reply->error() != QNetworkReply::NoError)
            fail(QStringLiteral("モデルをダウンロードできません: ") + reply->errorString());
        if (received != package.sizeBytes) fail(QStringLiteral("モデルのダウンロードが途中で切れました"));
        if (hash.result().toHex() != package.sha256) fail(QStringLiteral("モデルの検査値が目録と違います"));
        // write() may only fill QFile's buffer, so a full disk can first show up here.
        if (!archive.flush()) fail(QStringLiteral("モデルを保存できません: ") + archive.errorString());
    }

    if (!QDir().mkpath(unpacked)) fail(QStringLiteral("モデルの置き場所に書けません: ") + unpacked);
    co_await unpack(archivePath, unpacked);
    const auto root = modelRoot(unpacked, isModel);
    if (!root) fail(QStringLiteral("モデルのファイルの中身が正しくありません"));

    // No co_await follows, so the lock is never held across a suspension and is released on the
    // thread that took it.
    std::lock_guard lock(placementMutex());
    const QString target = modelsDir + QLatin1Char('/') + package.locale;
    if (QFileInfo::exists(target)) {
        // Another installation may have finished first; a damaged leftover is replaced.
        if (isModel(target)) co_return;
        const QString aside = work.filePath(QStringLiteral("previous"));
        // QDir::rename does not replace an existing folder, so the old one first moves into the
        // work folder.
        if (!QDir().rename(target, aside)) fail(QStringLiteral("古いモデルを置き換えられません: ") + target);
    }
    if (!QDir().rename(*root, target)) fail(QStringLiteral("モデルを置けません: ") + target);
    if (progress) progress->setFraction(1);
}

}  // namespace sorane

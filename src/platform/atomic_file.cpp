/*
 * Replaces files so that a reader finds either the old content or the new, with helpers for
 * folders and leftovers around that. A save fills a randomly named temporary file beside the
 * target, flushes it, then renames it over the target; a failure before the rename removes the
 * temporary file and leaves the target untouched. A process that dies midway leaves its temporary
 * file behind, and the cleanup finds it by the same naming rule. Write, sync and close go through
 * a process-wide, replaceable set of steps.
 */
#include "platform/atomic_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace sorane {

namespace {

// Built on first use and shared by the whole process without a lock. A running save holds a
// reference to it, so exchange the steps only while no save runs.
FileWriteSteps& currentSteps() {
    static FileWriteSteps steps = systemFileWriteSteps();
    return steps;
}

QString reason(const QString& path, int error) {
    return QDir::toNativeSeparators(path) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

constexpr char saveMarker[] = ".saving-";
constexpr char shortSavePrefix[] = ".sorane-saving-";
// Creation and recognition share this length; if they disagreed, leftovers would never be matched.
constexpr int saveSuffixLength = 6;

// For "/a/notes.json" this gives ".notes.json.saving-". The short form ignores the path, so one
// prefix serves every target in a folder.
QString savePrefix(const QString& path, SaveName name) {
    if (name == SaveName::shortName) return QLatin1String(shortSavePrefix);
    return u'.' + QFileInfo(path).fileName() + QLatin1String(saveMarker);
}

QString saveFileName(const QString& path, SaveName name) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString out = savePrefix(path, name);
    // The array's size counts its closing NUL, so the bound is 62 and the index runs from 0 to 61.
    for (int i = 0; i < saveSuffixLength; ++i)
        out += QLatin1Char(letters[QRandomGenerator::global()->bounded(static_cast<int>(sizeof letters - 1))]);
    return out;
}

mode_t modeOf(QFileDevice::Permissions permissions) {
    mode_t mode = 0;
    if (permissions & QFileDevice::ReadOwner) mode |= S_IRUSR;
    if (permissions & QFileDevice::WriteOwner) mode |= S_IWUSR;
    if (permissions & QFileDevice::ExeOwner) mode |= S_IXUSR;
    if (permissions & QFileDevice::ReadGroup) mode |= S_IRGRP;
    if (permissions & QFileDevice::WriteGroup) mode |= S_IWGRP;
    if (permissions & QFileDevice::ExeGroup) mode |= S_IXGRP;
    if (permissions & QFileDevice::ReadOther) mode |= S_IROTH;
    if (permissions & QFileDevice::WriteOther) mode |= S_IWOTH;
    if (permissions & QFileDevice::ExeOther) mode |= S_IXOTH;
    return mode;
}

// Makes the rename itself last; a folder that cannot be synced changes nothing about the save.
void syncFolder(const QByteArray& folder) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

FileWriteSteps systemFileWriteSteps() {
    return {
        [](int fd, const void* data, std::size_t size) { return ::write(fd, data, size); },
        [](int fd) { return ::fsync(fd); },
        [](int fd) { return ::close(fd); },
    };
}

// Hands back the previous steps, so a caller can restore them afterwards.
FileWriteSteps exchangeFileWriteSteps(FileWriteSteps steps) { return std::exchange(currentSteps(), std::move(steps)); }

SaveResult writeFileAtomically(const QString& path, QByteArrayView bytes, QFileDevice::Permissions permissions,
                               SaveName name) {
    const QFileInfo info(path);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    const mode_t mode = modeOf(permissions);
    const FileWriteSteps& steps = currentSteps();

    QByteArray temporary;
    int fd = -1;
    // A random name that is taken is tried again with another; anything else ends the save.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // It must share the target's folder, because a rename cannot cross file systems.
        temporary = folder + '/' + QFile::encodeName(saveFileName(path, name));
        // O_EXCL refuses a name that exists, even as a link. Until the fchmod below, only the
        // owner can open the file.
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd < 0 && errno != EEXIST) return {false, reason(path, errno)};
    }
    if (fd < 0) return {false, reason(path, EEXIST)};

    // The error arrives by value, so close and unlink cannot overwrite the errno being reported.
    // Pass closed as true once close was called, even if it failed: the descriptor's number may
    // already belong to another file.
    auto fail = [&](int error, bool closed) {
        if (!closed) ::close(fd);
        ::unlink(temporary.constData());
        return SaveResult{false, reason(path, error)};
    };
    // The umask does not narrow what the caller asked for, nor widen it.
    if (::fchmod(fd, mode) != 0) return fail(errno, false);
    const char* data = bytes.data();
    std::size_t left = static_cast<std::size_t>(bytes.size());
    while (left > 0) {
        // Cleared so that a step failing without setting errno is reported as a full disk, not
        // with a stale error.
        errno = 0;
        const ssize_t written = steps.write(fd, data, left);
        if (written < 0 && errno == EINTR) continue;
        // A full disk first writes short, then fails; a write of nothing would never end.
        if (written <= 0) return fail(written == 0 || errno == 0 ? ENOSPC : errno, false);
        // Of 10 bytes with 4 written, the next round starts at the fifth and asks for 6.
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    // EINVAL: a file system without a disk to flush to.
    if (steps.sync(fd) != 0 && errno != EINVAL) return fail(errno, false);
    if (steps.close(fd) != 0) return fail(errno, true);
    // Only after the flush and close, so the target's name never points at content that failed to
    // reach the disk.
    if (::rename(temporary.constData(), target.constData()) != 0) return fail(errno, true);
    syncFolder(folder);
    return {true, {}};
}

bool isSaveFileOf(const QString& path, const QString& candidateName, SaveName name) {
    const QString prefix = savePrefix(path, name);
    if (candidateName.size() != prefix.size() + saveSuffixLength || !candidateName.startsWith(prefix)) return false;
    for (qsizetype i = prefix.size(); i < candidateName.size(); ++i) {
        const char16_t c = candidateName[i].unicode();
        if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))) return false;
    }
    return true;
}

QStringList removeStaleSaveFiles(const QString& path, std::chrono::seconds minimumAge, SaveName name) {
    const QFileInfo info(path);
    const QString prefix = savePrefix(path, name);
    // Younger files may belong to a save still running in another process.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-minimumAge.count());
    QStringList removed;
    const QFileInfoList candidates =
        QDir(info.absolutePath()).entryInfoList({prefix + u'*'}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& candidate : candidates) {
        // The wildcard is only a first sieve; the exact check on prefix, length and letters
        // decides.
        if (!isSaveFileOf(path, candidate.fileName(), name) || candidate.isSymLink()) continue;
        if (candidate.ownerId() != ::geteuid() || candidate.lastModified().toUTC() > before) continue;
        if (QFile::remove(candidate.absoluteFilePath())) removed.append(candidate.absoluteFilePath());
    }
    return removed;
}

// Creates each missing level with mode 0700; levels that already exist keep their permissions.
bool makePrivateFolder(const QString& folder) {
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    QString walked;
    const QStringList parts = clean.split(u'/', Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        walked += u'/' + part;
        const QByteArray name = QFile::encodeName(walked);
        if (::mkdir(name.constData(), S_IRWXU) == 0) {
            ::chmod(name.constData(), S_IRWXU);  // exactly 0700, whatever the umask
        } else if (errno != EEXIST) {
            return false;
        }
    }
    // mkdir reports EEXIST for a plain file too, so the last level still has to prove a folder.
    return QFileInfo(clean).isDir();
}

// Tries stem, then stem-2, stem-3 and so on up to stem-1000, and returns the name that worked.
std::optional<QString> moveAside(const QString& path, const QString& stem) {
    for (int n = 1; n <= 1000; ++n) {
        const QString candidate = n == 1 ? stem : stem + u'-' + QString::number(n);
        // Qt renames without replacing: a name that is taken fails here and is skipped.
        if (QFile::rename(path, candidate)) return candidate;
        // If the name is still free, the rename failed for another reason and further numbers
        // would not help. A dangling link counts as taken, though exists() denies it.
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink()) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace sorane

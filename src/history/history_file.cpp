/*
 * Keeps the dictation history on disk, with no copy of the entries in memory between calls. A
 * change finds the path, takes the lock, reads the list, edits it and hands it to write together
 * with the state the read found. That state decides whether the old file must be kept aside before
 * it is replaced. The change notification goes out after the lock's scope has closed.
 */
#include "history/history_file.h"

#include "core/log.h"
#include "history/history_notification.h"
#include "platform/atomic_file.h"
#include "text/unicode/unicode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

namespace sorane::history {

namespace {

// A local static is built on first use, so the slot is ready even for a caller that runs during
// static initialisation.
std::optional<QString>& overrideSlot() {
    static std::optional<QString> path;
    return path;
}

// Held for one read-modify-write. A lock that cannot be taken leaves the operation unlocked:
// no worse than a peer that never locks.
class FileLock {
public:
    explicit FileLock(const QString& path) {
        // The lock sits on a sibling file because an atomic save puts a new file under the
        // history's name. A lock on the history itself would stay with the replaced one, and the
        // next process would lock the new one at once.
        const QByteArray lockPath = QFile::encodeName(path + QStringLiteral(".lock"));
        // O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor, which would
        // hold the lock beyond this object's life.
        fd_ = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0) return;
        ::fchmod(fd_, 0600);  // whatever the umask
        // Blocks until the holder lets go. A signal only restarts the wait; any other error gives
        // up, and -1 keeps the destructor from closing the descriptor again.
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    // A copy would close the same descriptor, ending the lock while the other object still counts
    // on it.
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_ = -1;
};

enum class FileState { missing, decoded, unreadable };

struct Loaded {
    FileState state = FileState::missing;
    std::vector<DictationEntry> entries;
};

Loaded read(const QString& path) {
    QFile file(path);
    if (!file.exists()) return {};
    // A file that exists but cannot be opened counts as unreadable, not missing, so a later write
    // keeps it aside instead of replacing it.
    if (!file.open(QIODevice::ReadOnly)) return {FileState::unreadable, {}};
    std::optional<std::vector<DictationEntry>> entries = decodeEntries(file.readAll());
    if (!entries) return {FileState::unreadable, {}};
    return {FileState::decoded, std::move(*entries)};
}

// The container is ours to make on this platform (private, as its parents when we make them);
// the override's folder is not.
void prepareFolder(const QString& path) {
    if (fileURLOverride()) return;
    makePrivateFolder(QFileInfo(path).absolutePath());
}

// Replaces the file atomically; true once the new file is in place. A file that did not decode
// is kept aside first, and never overwritten when that fails.
bool write(const QString& path, FileState previous, const std::vector<DictationEntry>& entries) {
    // Encoding comes first, so a list that cannot be encoded fails before any file has been
    // touched.
    const std::optional<QByteArray> bytes = encodeEntries(entries);
    if (!bytes) {
        log::error("履歴を保存できなかった: 書けない日付がある");
        return false;
    }
    if (previous == FileState::unreadable) {
        const std::optional<QString> aside = moveAside(path, unreadableCopyPath(path, QDateTime::currentDateTimeUtc()));
        if (!aside) {
            log::error("読めない履歴ファイルを別名で残せないので書き換えなかった: %{public}s", {path});
            return false;
        }
        log::error("読めない履歴ファイルを別名で残した: %{public}s", {*aside});
    }
    const SaveResult saved = writeFileAtomically(path, *bytes, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!saved) log::error("履歴を保存できなかった: %{public}s", {saved.error});
    return saved.saved;
}

}  // namespace

void setFileURLOverride(std::optional<QString> path) { overrideSlot() = std::move(path); }

const std::optional<QString>& fileURLOverride() { return overrideSlot(); }

std::optional<QString> containerPath() {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is treated as unset, so the location never depends on the working
    // directory.
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty() || !QDir::isAbsolutePath(home)) return std::nullopt;
        base = home + QStringLiteral("/.local/share");
    }
    return QDir::cleanPath(base) + u'/' + QLatin1String(appGroup);
}

std::optional<QString> fileURL() {
    if (const auto& path = fileURLOverride()) return path;
    const std::optional<QString> container = containerPath();
    if (!container) return std::nullopt;
    return *container + u'/' + QLatin1String(fileName);
}

bool isEnabled(const Preferences& shared) { return shared.boolValue(QLatin1String(keepHistoryKey)).value_or(true); }

std::vector<DictationEntry> loadEntries() {
    const std::optional<QString> path = fileURL();
    if (!path) return {};
    // Reads without the lock, since a save swaps in a complete file. Callers cannot tell a missing
    // or unreadable history from an empty one.
    return read(*path).entries;
}

bool saveEntries(const std::vector<DictationEntry>& entries) {
    const std::optional<QString> path = fileURL();
    if (!path) return false;
    prepareFolder(*path);
    bool written = false;
    {
        FileLock lock(*path);
        // The read serves only to learn the state; the given list replaces whatever entries the
        // file holds.
        written = write(*path, read(*path).state, entries);
    }
    if (written) postChangeNotification();
    return written;
}

std::optional<DictationEntry> add(const QString& text, const QDateTime& date) {
    const QString trimmedText = text::trimmed(text);
    if (trimmedText.isEmpty()) return std::nullopt;
    DictationEntry entry{QUuid::createUuid(), date, trimmedText, std::nullopt};
    const std::optional<QString> path = fileURL();
    if (!path) return std::nullopt;
    prepareFolder(*path);
    bool written = false;
    {
        FileLock lock(*path);
        Loaded loaded = read(*path);
        loaded.entries.insert(loaded.entries.begin(), entry);
        // With 2000 entries stored, the insert makes 2001 and the resize drops the last, the
        // oldest in a newest-first list.
        if (loaded.entries.size() > static_cast<std::size_t>(maxEntries)) loaded.entries.resize(maxEntries);
        written = write(*path, loaded.state, loaded.entries);
    }
    if (!written) return std::nullopt;
    postChangeNotification();
    return entry;
}

bool setEditedText(const QUuid& id, const QString& text) {
    const std::optional<QString> path = fileURL();
    if (!path) return false;
    bool written = false;
    {
        FileLock lock(*path);
        Loaded loaded = read(*path);
        auto it = std::find_if(loaded.entries.begin(), loaded.entries.end(),
                               [&](const DictationEntry& e) { return e.id == id; });
        // An unreadable file yields no entries, so it ends here too and is not moved aside. The
        // early return releases the lock.
        if (it == loaded.entries.end()) return false;
        // Without a correction, displayText falls back to the dictated text. An empty correction
        // is stored as one.
        if (text::canonicallyEqual(text, it->text)) it->editedText.reset();
        else it->editedText = text;
        written = write(*path, loaded.state, loaded.entries);
    }
    if (written) postChangeNotification();
    return written;
}

bool remove(const QUuid& id) {
    const std::optional<QString> path = fileURL();
    if (!path) return false;
    prepareFolder(*path);
    bool written = false;
    {
        FileLock lock(*path);
        Loaded loaded = read(*path);
        std::erase_if(loaded.entries, [&](const DictationEntry& e) { return e.id == id; });
        // True means the file was written, not that the id was found.
        written = write(*path, loaded.state, loaded.entries);
    }
    if (written) postChangeNotification();
    return written;
}

void removeAll() {
    const std::optional<QString> path = fileURL();
    if (!path) return;
    {
        FileLock lock(*path);
        // Only the history goes; copies kept aside and the lock file stay.
        QFile::remove(*path);
    }
    postChangeNotification();
}

QString unreadableCopyPath(const QString& path, const QDateTime& now) {
    // Converted to UTC first: 21:04:40 at +09:00 gives T120440Z.
    return path + QStringLiteral(".unreadable-") + now.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

void removeStaleSaveFiles() {
    const std::optional<QString> path = fileURL();
    if (!path || !QFileInfo(*path).absoluteDir().exists()) return;
    QStringList removed;
    {
        // Our writers hold the lock while their temporary file exists; the age spares a save in
        // progress of a writer of the group that does not lock.
        FileLock lock(*path);
        // Qualified, because the plain name would find this function itself, which takes no
        // arguments.
        removed = sorane::removeStaleSaveFiles(*path, std::chrono::minutes(1));
    }
    for (const QString& file : removed) log::info("途中で止まった保存の一時ファイルを消した: %{public}s", {file});
}

}  // namespace sorane::history

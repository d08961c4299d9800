#include "history/history_file.h"

#include "history/history_notification.h"
#include "text/unicode/unicode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace sorane::history {

namespace {

std::optional<QString>& overrideSlot() {
    static std::optional<QString> path;
    return path;
}

// Held for one read-modify-write. A lock that cannot be taken leaves the operation unlocked:
// no worse than a peer that never locks.
class FileLock {
public:
    explicit FileLock(const QString& path) {
        const QByteArray lockPath = QFile::encodeName(path + QStringLiteral(".lock"));
        fd_ = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) return;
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
    if (!file.open(QIODevice::ReadOnly)) return {FileState::unreadable, {}};
    std::optional<std::vector<DictationEntry>> entries = decodeEntries(file.readAll());
    if (!entries) return {FileState::unreadable, {}};
    return {FileState::decoded, std::move(*entries)};
}

// The container is ours to make on this platform; the override's folder is not.
void prepareFolder(const QString& path) {
    if (fileURLOverride()) return;
    const QString folder = QFileInfo(path).absolutePath();
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Replaces the file atomically. A file that did not decode is kept aside first, and never
// overwritten when that fails. False when the list could not be encoded: then there is nothing
// to announce either. A failed write is still announced.
bool write(const QString& path, FileState previous, const std::vector<DictationEntry>& entries) {
    const std::optional<QByteArray> bytes = encodeEntries(entries);
    if (!bytes) return false;
    if (previous == FileState::unreadable &&
        !QFile::rename(path, unreadableCopyPath(path, QDateTime::currentDateTimeUtc())))
        return true;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return true;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(*bytes);
    file.commit();
    return true;
}

}  // namespace

void setFileURLOverride(std::optional<QString> path) { overrideSlot() = std::move(path); }

const std::optional<QString>& fileURLOverride() { return overrideSlot(); }

std::optional<QString> containerPath() {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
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
    return read(*path).entries;
}

void saveEntries(const std::vector<DictationEntry>& entries) {
    const std::optional<QString> path = fileURL();
    if (!path) return;
    prepareFolder(*path);
    bool encoded = false;
    {
        FileLock lock(*path);
        encoded = write(*path, read(*path).state, entries);
    }
    if (encoded) postChangeNotification();
}

std::optional<DictationEntry> add(const QString& text, const QDateTime& date) {
    const QString trimmedText = text::trimmed(text);
    if (trimmedText.isEmpty()) return std::nullopt;
    DictationEntry entry{QUuid::createUuid(), date, trimmedText, std::nullopt};
    const std::optional<QString> path = fileURL();
    if (!path) return entry;
    prepareFolder(*path);
    bool encoded = false;
    {
        FileLock lock(*path);
        Loaded loaded = read(*path);
        loaded.entries.insert(loaded.entries.begin(), entry);
        if (loaded.entries.size() > static_cast<std::size_t>(maxEntries)) loaded.entries.resize(maxEntries);
        encoded = write(*path, loaded.state, loaded.entries);
    }
    if (encoded) postChangeNotification();
    return entry;
}

void setEditedText(const QUuid& id, const QString& text) {
    const std::optional<QString> path = fileURL();
    if (!path) return;
    bool encoded = false;
    {
        FileLock lock(*path);
        Loaded loaded = read(*path);
        auto it = std::find_if(loaded.entries.begin(), loaded.entries.end(),
                               [&](const DictationEntry& e) { return e.id == id; });
        if (it == loaded.entries.end()) return;
        if (text::canonicallyEqual(text, it->text)) it->editedText.reset();
        else it->editedText = text;
        encoded = write(*path, loaded.state, loaded.entries);
    }
    if (encoded) postChangeNotification();
}

void remove(const QUuid& id) {
    const std::optional<QString> path = fileURL();
    if (!path) return;
    prepareFolder(*path);
    bool encoded = false;
    {
        FileLock lock(*path);
        Loaded loaded = read(*path);
        std::erase_if(loaded.entries, [&](const DictationEntry& e) { return e.id == id; });
        encoded = write(*path, loaded.state, loaded.entries);
    }
    if (encoded) postChangeNotification();
}

void removeAll() {
    const std::optional<QString> path = fileURL();
    if (!path) return;
    {
        FileLock lock(*path);
        QFile::remove(*path);
    }
    postChangeNotification();
}

QString unreadableCopyPath(const QString& path, const QDateTime& now) {
    return path + QStringLiteral(".unreadable-") + now.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

}  // namespace sorane::history

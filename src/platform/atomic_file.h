#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <sys/types.h>

// Saving a file so that a full disk, a failing device or a killed process never leaves it torn:
// the bytes go to a temporary file beside it, every step is checked, and only a complete, synced
// file is renamed over the old one.
namespace sorane {

// The steps of a save that can fail on their own, as the C library has them. Tests put in
// failing ones; everything else uses the real ones.
struct FileWriteSteps {
    std::function<ssize_t(int fd, const void* data, std::size_t size)> write;
    std::function<int(int fd)> sync;
    std::function<int(int fd)> close;
};
FileWriteSteps systemFileWriteSteps();
// Replaces the steps of every later save in this process; answers the ones it replaced.
FileWriteSteps exchangeFileWriteSteps(FileWriteSteps steps);

struct SaveResult {
    bool saved = false;
    QString error;  // why not, for the log: "path: reason"
    explicit operator bool() const { return saved; }
};

// Where a save keeps its bytes until they are complete, beside path: a name no file of the user's
// has, so a stale one can be removed without a second thought.
enum class SaveName {
    // ".<name>.saving-XXXXXX": for our own files, whose names are short.
    besideName,
    // ".sorane-saving-XXXXXX": for a file the user names, whose name may already be as long as
    // the file system allows.
    shortName,
};

// Replaces path by bytes with the given mode. On any failure the temporary file is removed and
// the old file stays exactly as it was.
SaveResult writeFileAtomically(const QString& path, QByteArrayView bytes, QFileDevice::Permissions permissions,
                               SaveName name = SaveName::besideName);

bool isSaveFileOf(const QString& path, const QString& candidateName, SaveName name = SaveName::besideName);

// Removes the temporary files of saves that were killed halfway, when they are at least
// minimumAge old (a younger one may be another process's save in progress). The paths removed.
QStringList removeStaleSaveFiles(const QString& path, std::chrono::seconds minimumAge,
                                 SaveName name = SaveName::besideName);

// Makes folder with its missing parents. Each folder made here is private (0700), as the XDG base
// directory rules ask; a folder that already exists keeps its mode. False when folder is not
// there afterwards.
bool makePrivateFolder(const QString& folder);

// Moves path aside under stem, or stem + "-2", "-3"... when that name is taken; never replaces a
// file. The name it now has, or nullopt when it could not be moved.
std::optional<QString> moveAside(const QString& path, const QString& stem);

}  // namespace sorane

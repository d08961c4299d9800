#pragma once

// Full disks for the tests of every atomic save: a real, small tmpfs, and failing write steps.

#include "platform/atomic_file.h"
#include "platform/preferences.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <sys/mount.h>
#include <vector>
#include <sys/statvfs.h>

namespace sorane::testing {

// A tmpfs of a few pages mounted on a temporary folder of its own, unmounted at the end. Mounting
// needs the right to mount (CI runs as root); mounted() is false where it is refused.
class SmallDisk {
public:
    explicit SmallDisk(std::size_t bytes = 64 * 1024) {
        if (!dir_.isValid()) return;
        const QByteArray options = "size=" + QByteArray::number(static_cast<qulonglong>(bytes)) + ",mode=0700";
        mounted_ = ::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                           options.constData()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    QString filePath(const QString& name) const { return dir_.filePath(name); }

    qint64 freeBytes() const {
        struct statvfs info {};
        if (::statvfs(QFile::encodeName(dir_.path()).constData(), &info) != 0) return -1;
        return static_cast<qint64>(info.f_bavail) * static_cast<qint64>(info.f_frsize);
    }

    // Takes space with a filler file until about `bytes` are left (the disk counts whole pages).
    bool leaveFree(qint64 bytes) {
        QFile filler(dir_.filePath(QStringLiteral("filler-") + QString::number(fillers_++)));
        if (!filler.open(QIODevice::WriteOnly)) return false;
        const qint64 take = freeBytes() - bytes;
        if (take > 0 && filler.write(QByteArray(take, 'f')) != take) return false;
        filler.close();
        return freeBytes() <= bytes;
    }

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
    int fillers_ = 0;
};

// A store that refuses every change while full, as the preferences file does on a full disk.
class FillablePreferences : public MemoryPreferences {
public:
    using MemoryPreferences::MemoryPreferences;
    bool setValue(const QString& key, const PreferenceValue& value) override {
        return !full && MemoryPreferences::setValue(key, value);
    }
    bool remove(const QString& key) override { return !full && MemoryPreferences::remove(key); }
    bool full = false;
};

// Puts in write steps for every save in the process while alive.
class ScopedFileWriteSteps {
public:
    explicit ScopedFileWriteSteps(FileWriteSteps steps) : previous_(exchangeFileWriteSteps(std::move(steps))) {}
    ~ScopedFileWriteSteps() { exchangeFileWriteSteps(std::move(previous_)); }
    ScopedFileWriteSteps(const ScopedFileWriteSteps&) = delete;
    ScopedFileWriteSteps& operator=(const ScopedFileWriteSteps&) = delete;

private:
    FileWriteSteps previous_;
};

// The ways a save fails that only the checks of every step notice.
struct WriteFailure {
    const char* name;
    FileWriteSteps steps;
};

inline std::vector<WriteFailure> writeFailures() {
    const FileWriteSteps real = systemFileWriteSteps();
    auto failWith = [](int error) {
        errno = error;
        return -1;
    };
    return {
        {"write fails at once", {[=](int, const void*, std::size_t) -> ssize_t { return failWith(ENOSPC); }, real.sync, real.close}},
        // As a disk that fills up: half of what is asked, less each time, until nothing fits.
        {"write is short, then fails",
         {[=](int fd, const void* data, std::size_t size) -> ssize_t {
              return size > 16 ? real.write(fd, data, size / 2) : failWith(ENOSPC);
          },
          real.sync, real.close}},
        {"write writes nothing", {[](int, const void*, std::size_t) -> ssize_t { return 0; }, real.sync, real.close}},
        {"sync fails", {real.write, [=](int) { return failWith(EIO); }, real.close}},
        {"close fails",
         {real.write, real.sync,
          [=](int fd) {
              real.close(fd);
              return failWith(EIO);
          }}},
    };
}

}  // namespace sorane::testing

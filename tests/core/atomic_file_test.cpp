/*
 * Checks on a real file system that a save replaces its target whole or leaves it as it was. Most
 * tests put a target in a temporary folder, call the function under test, then read contents, mode
 * and folder listing back through helpers built on plain Qt and lstat. Failures come from a scoped
 * object that swaps the write, sync and close steps, so it has to exist before the save it is
 * meant to affect. The later tests cover leftover save files, the modes of created folders, and
 * moving a file aside without overwriting.
 */
#include "fakes/full_disk.h"
#include "platform/atomic_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace sorane {
namespace {

// A file that cannot be opened reads as empty, so callers compare with non-empty bytes to tell a
// lost file from an intact one.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed ASSERT leaves only this helper; the calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// lstat reports on a link itself, not its target. A failed lookup gives 0, which matches none of
// the modes expected below.
mode_t modeOf(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Hidden is needed because save files start with a dot; without it a leftover would go unnoticed.
QStringList entries(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

constexpr auto privateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

TEST(AtomicFile, ReplacesTheFileWithAPrivateOneAndLeavesNothingBeside) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.json"));
    // The old file gets the wider mode 0644, so the 0600 found later cannot have been carried over
    // from it.
    writeFile(path, "old");
    ::chmod(QFile::encodeName(path).constData(), 0644);
    const QByteArray bytes(100000, 'n');
    ASSERT_TRUE(writeFileAtomically(path, bytes, privateFile));
    EXPECT_EQ(readFile(path), bytes);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("a.json")});

    // A device that takes one byte at a time still gets everything.
    const FileWriteSteps real = systemFileWriteSteps();
    // Each call reports one byte written, so the save has to loop: the 12 bytes of "byte by byte"
    // take 12 calls. The real steps are copied before the swap, so the lambda does not call
    // itself.
    testing::ScopedFileWriteSteps oneByte(
        {[=](int fd, const void* data, std::size_t) { return real.write(fd, data, 1); }, real.sync, real.close});
    ASSERT_TRUE(writeFileAtomically(path, "byte by byte", privateFile));
    EXPECT_EQ(readFile(path), QByteArray("byte by byte"));
}

TEST(AtomicFile, AFailingStepKeepsTheOldFileAndSaysWhy) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.json"));
    for (const testing::WriteFailure& failure : testing::writeFailures()) {
        // Every round starts from a fresh old file, so damage done in one round cannot be mistaken
        // for the next one's.
        writeFile(path, "the old file");
        testing::ScopedFileWriteSteps steps(failure.steps);
        const SaveResult result = writeFileAtomically(path, QByteArray(5000, 'n'), privateFile);
        EXPECT_FALSE(result) << failure.name;
        // The message names the file the caller asked for, not the temporary one beside it.
        EXPECT_TRUE(result.error.startsWith(path + QStringLiteral(": "))) << failure.name << " " << qPrintable(result.error);
        EXPECT_EQ(readFile(path), QByteArray("the old file")) << failure.name;
        EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("a.json")}) << failure.name;
    }
}

TEST(AtomicFile, AFullDiskKeepsTheOldFile) {
    testing::SmallDisk disk;
    if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    const QString path = disk.filePath(QStringLiteral("a.json"));
    writeFile(path, "the old file");
    // With 8192 bytes free the 22000-byte save can begin but not finish; with 0 there is no room
    // for its data at all.
    for (const qint64 free : {qint64{8192}, qint64{0}}) {
        ASSERT_TRUE(disk.leaveFree(free));
        const SaveResult result = writeFileAtomically(path, QByteArray(22000, 'n'), privateFile);
        EXPECT_FALSE(result) << free;
        EXPECT_TRUE(result.error.contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << qPrintable(result.error);
        EXPECT_EQ(readFile(path), QByteArray("the old file")) << free;
        // The pattern starts with a dot, so it matches leftovers of the save but not a.json
        // itself.
        EXPECT_EQ(QDir(disk.filePath({})).entryList({QStringLiteral(".a.json*")}, QDir::Files | QDir::Hidden).size(), 0);
    }
}

TEST(AtomicFile, RemovesOnlyStaleSaveFilesOfItsOwnFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.json"));
    writeFile(path, "x");
    const QDateTime old = QDateTime::currentDateTimeUtc().addSecs(-3600);
    auto make = [&](const QString& name, bool stale) {
        const QString file = dir.filePath(name);
        writeFile(file, "partial");
        if (stale) {
            // The time is set on a second handle, after writeFile has closed its own, because
            // writing would move it back to now.
            QFile f(file);
            EXPECT_TRUE(f.open(QIODevice::ReadWrite));
            EXPECT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
        }
    };
    make(QStringLiteral(".a.json.saving-AbC123"), true);   // a save that was killed: removed
    make(QStringLiteral(".a.json.saving-XyZ789"), false);  // a save that may still be running
    // The suffix has to be six letters or digits: AbC123 fits, while AbC12 has five, AbC1234 seven
    // and AbC-12 a hyphen.
    make(QStringLiteral(".a.json.saving-AbC12"), true);    // not our name
    make(QStringLiteral(".a.json.saving-AbC1234"), true);
    make(QStringLiteral(".a.json.saving-AbC-12"), true);
    make(QStringLiteral("a.json.backup"), true);
    make(QStringLiteral(".b.json.saving-AbC123"), true);  // another file's
    // The link's name fits the pattern, yet both the link and the file it points to have to
    // remain.
    const QString link = dir.filePath(QStringLiteral(".a.json.saving-Link00"));
    ASSERT_EQ(::symlink(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);

    EXPECT_EQ(removeStaleSaveFiles(path, std::chrono::minutes(1)), QStringList{dir.filePath(QStringLiteral(".a.json.saving-AbC123"))});
    QStringList kept{QStringLiteral(".a.json.saving-XyZ789"), QStringLiteral(".a.json.saving-AbC12"),
                     QStringLiteral(".a.json.saving-AbC1234"), QStringLiteral(".a.json.saving-AbC-12"),
                     QStringLiteral("a.json.backup"), QStringLiteral(".b.json.saving-AbC123"),
                     QStringLiteral(".a.json.saving-Link00"), QStringLiteral("a.json")};
    kept.sort();
    EXPECT_EQ(entries(dir.path()), kept);
    EXPECT_TRUE(isSaveFileOf(path, QStringLiteral(".a.json.saving-XyZ789")));
    EXPECT_FALSE(isSaveFileOf(path, QStringLiteral("a.json.XyZ789")));
}

TEST(AtomicFile, FoldersMadeArePrivateAndFoldersFoundKeepTheirMode) {
    QTemporaryDir dir;
    // Under umask 022 an ordinary mkdir gives 0755, so 0700 below can only come from the function.
    // The umask belongs to the whole process, hence the restore.
    const mode_t umaskBefore = ::umask(022);
    const QString found = dir.filePath(QStringLiteral("found"));
    ASSERT_TRUE(QDir().mkdir(found));
    ::chmod(QFile::encodeName(found).constData(), 0750);
    EXPECT_TRUE(makePrivateFolder(found + QStringLiteral("/made/also made")));
    ::umask(umaskBefore);
    EXPECT_EQ(modeOf(found), 0750u);
    EXPECT_EQ(modeOf(found + QStringLiteral("/made")), 0700u);
    EXPECT_EQ(modeOf(found + QStringLiteral("/made/also made")), 0700u);

    // A plain file stands where a parent folder is needed, so the call has to report failure.
    writeFile(dir.filePath(QStringLiteral("file")), "x");
    EXPECT_FALSE(makePrivateFolder(dir.filePath(QStringLiteral("file/below"))));
}

TEST(AtomicFile, MovingAsideNeverReplacesAFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.json"));
    const QString stem = dir.filePath(QStringLiteral("a.json.aside"));
    // The stem is taken after round one, so the later rounds get "-2" and "-3".
    for (const char* content : {"first", "second", "third"}) {
        writeFile(path, content);
        EXPECT_TRUE(moveAside(path, stem));
    }
    EXPECT_EQ(readFile(stem), QByteArray("first"));
    EXPECT_EQ(readFile(stem + QStringLiteral("-2")), QByteArray("second"));
    EXPECT_EQ(readFile(stem + QStringLiteral("-3")), QByteArray("third"));
    EXPECT_FALSE(moveAside(path, stem));  // nothing there to move
}

}  // namespace
}  // namespace sorane

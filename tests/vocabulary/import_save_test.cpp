#include "core/log.h"
#include "fakes/full_disk.h"
#include "platform/linux/preferences_file.h"
#include "vocabulary/mac_vocabulary.h"
#include "vocabulary/vocabulary_csv.h"
#include "vocabulary/vocabulary_store.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace sorane {
namespace {

QString writeCsv(const QTemporaryDir& dir, const QByteArray& bytes) {
    const QString path = dir.filePath(QStringLiteral("in.csv"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    return path;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(VocabularySave, AStoreThatCannotWriteSaysSo) {
    UnavailablePreferences nowhere;
    log::Capture capture;
    EXPECT_FALSE(DefaultsVocabularyStore(nowhere).save(defaultRecord()));
    EXPECT_TRUE(capture.contains(QStringLiteral("辞書の記録を保存できなかった")));
    MemoryPreferences memory;
    EXPECT_TRUE(DefaultsVocabularyStore(memory).save(defaultRecord()));
}

// The preferences file sits on a disk with no room left when the import is saved.
TEST(VocabularySave, AnImportThatCouldNotBeSavedReportsNoCounts) {
    testing::SmallDisk disk;
    if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    const QString path = disk.filePath(QStringLiteral("preferences.json"));
    FilePreferences prefs(path);
    DefaultsVocabularyStore store(prefs);
    MacVocabulary vocabulary(store);
    vocabulary.upsertEntry(QStringLiteral("既存"), QStringLiteral("old"), false, 1);
    const VocabularySettings before = vocabulary.settings();
    const QByteArray fileBefore = readAll(path);
    ASSERT_FALSE(fileBefore.isEmpty());

    QTemporaryDir dir;
    QByteArray csv = "元の言葉,表記\r\n";
    for (int i = 0; i < 8; ++i) csv += "word" + QByteArray::number(i) + "," + QByteArray(2000, 'x') + "\r\n";
    const QString csvPath = writeCsv(dir, csv);
    ASSERT_TRUE(disk.leaveFree(0));
    QSignalSpy changed(&vocabulary, &MacVocabulary::settingsChanged);
    EXPECT_EQ(importCSVFile(vocabulary, csvPath, 50), importNotSavedMessage);
    // Undone: the dictionary shows what is stored, and the stored record is the old one.
    EXPECT_EQ(vocabulary.settings(), before);
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(readAll(path), fileBefore);
    EXPECT_EQ(DefaultsVocabularyStore(prefs).load(), before);
    EXPECT_EQ(FilePreferences(path).dataValue(QStringLiteral("vocabulary")), prefs.dataValue(QStringLiteral("vocabulary")));
}

// A record that does not read, on a disk that takes nothing: the record must not be replaced
// before its bytes are kept aside, and the log must not claim they were.
TEST(VocabularySave, AnUnreadableRecordStaysUntilItIsKeptAside) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    const QByteArray broken = "{\"entries\": [" + QByteArray(30000, ' ') + "{\"from\": \"大事な言葉\"}]}";
    ASSERT_TRUE(FilePreferences(path).setData(QStringLiteral("vocabulary"), broken));
    const QByteArray fileBefore = readAll(path);
    const QString csvPath = writeCsv(dir, "元の言葉,表記\r\nそらね,Sorane\r\n");

    FilePreferences prefs(path);
    DefaultsVocabularyStore store(prefs);
    std::optional<MacVocabulary> vocabulary;
    {
        testing::ScopedFileWriteSteps full(testing::writeFailures().front().steps);
        log::Capture capture;
        vocabulary.emplace(store);
        EXPECT_FALSE(capture.contains(QStringLiteral("に残した")));
        EXPECT_TRUE(capture.contains(QStringLiteral("残すこともできなかった")));
        EXPECT_EQ(importCSVFile(*vocabulary, csvPath, 50), importNotSavedMessage);
        vocabulary->setRemoveFillers(false);
        EXPECT_EQ(readAll(path), fileBefore);
    }
    // With room again, the next save keeps the bytes first.
    vocabulary->upsertEntry(QStringLiteral("そらね"), QStringLiteral("Sorane"), false, 1);
    FilePreferences after(path);
    EXPECT_EQ(after.dataValue(QStringLiteral("vocabulary.unreadable")), broken);
    EXPECT_EQ(DefaultsVocabularyStore(after).load().entries.size(), 1u);
}

TEST(VocabularySave, AnImportIsUndoneWhenItsSaveFails) {
    class RefusingStore : public VocabularyStore {
    public:
        VocabularySettings load() override { return defaultRecord(); }
        bool save(const VocabularySettings&) override { return accepts; }
        bool accepts = true;
    } store;
    MacVocabulary vocabulary(store);
    vocabulary.upsertEntry(QStringLiteral("既存"), QStringLiteral("old"), false, 1);
    const VocabularySettings before = vocabulary.settings();
    store.accepts = false;
    EXPECT_FALSE(vocabulary.importPairs({{QStringLiteral("a"), QStringLiteral("b")}}, 2));
    EXPECT_EQ(vocabulary.settings(), before);
    store.accepts = true;
    EXPECT_EQ(vocabulary.importPairs({{QStringLiteral("a"), QStringLiteral("b")}}, 3), (ImportCounts{1, 0, 0, 0}));
}

}  // namespace
}  // namespace sorane

/*
 * Checks what happens to the vocabulary record when it cannot be saved, cannot be read, grows to
 * its limit or moves to another store. The tests stack the real parts, with preferences below
 * DefaultsVocabularyStore and MacVocabulary on top, and make the lowest layer fail through a full
 * disk, failing write steps or a preferences object marked full. They then compare the model in
 * memory with a fresh read of what was stored, since the two must agree after a failure. The last
 * tests cover the limits on entries and text, and the order of saves made in the background.
 */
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

// Uses one fixed name, so a second call in the same folder replaces the file of the first.
QString writeCsv(const QTemporaryDir& dir, const QByteArray& bytes) {
    const QString path = dir.filePath(QStringLiteral("in.csv"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    return path;
}

// Gives empty bytes for a file that cannot be opened, so a test that compares two reads should
// first check that one of them is not empty.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(VocabularySave, AStoreThatCannotWriteSaysSo) {
    UnavailablePreferences nowhere;
    log::Capture capture;
    // The failure has to show twice: as the return value for the caller and as a line in the log.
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
    // Puts a real record on the disk while there is still room, so there is something to lose when
    // the import fails.
    vocabulary.upsertEntry(QStringLiteral("既存"), QStringLiteral("old"), false, 1);
    const VocabularySettings before = vocabulary.settings();
    const QByteArray fileBefore = readAll(path);
    // Without this, two failed reads would compare as equal further down.
    ASSERT_FALSE(fileBefore.isEmpty());

    QTemporaryDir dir;
    QByteArray csv = "元の言葉,表記\r\n";
    // Eight rows of about 2000 bytes make the new record some 16 KB larger, so it needs room that
    // the disk does not have.
    for (int i = 0; i < 8; ++i) csv += "word" + QByteArray::number(i) + "," + QByteArray(2000, 'x') + "\r\n";
    const QString csvPath = writeCsv(dir, csv);
    // Comes after the preferences have been written. The CSV lies in another folder, outside the
    // small disk, so it stays readable.
    ASSERT_TRUE(disk.leaveFree(0));
    QSignalSpy changed(&vocabulary, &MacVocabulary::settingsChanged);
    EXPECT_EQ(importCSVFile(vocabulary, csvPath, 50), importNotSavedMessage);
    // Undone: the dictionary shows what is stored, and the stored record is the old one.
    EXPECT_EQ(vocabulary.settings(), before);
    // Only a lower bound: observers must hear of the change, but how many signals the import and
    // its undoing send is left open.
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(readAll(path), fileBefore);
    // Reads through the same preferences object, which must not hold on to the record that failed
    // to reach the disk. The next check compares it with a fresh read of the file.
    EXPECT_EQ(DefaultsVocabularyStore(prefs).load(), before);
    EXPECT_EQ(FilePreferences(path).dataValue(QStringLiteral("vocabulary")), prefs.dataValue(QStringLiteral("vocabulary")));
}

// A record that does not read, on a disk that takes nothing: the record must not be replaced
// before its bytes are kept aside, and the log must not claim they were.
TEST(VocabularySave, AnUnreadableRecordStaysUntilItIsKeptAside) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    // Well-formed JSON whose only entry has a source word and nothing else. The 30000 spaces make
    // it large, and the test expects these exact bytes back later.
    const QByteArray broken = "{\"entries\": [" + QByteArray(30000, ' ') + "{\"from\": \"大事な言葉\"}]}";
    ASSERT_TRUE(FilePreferences(path).setData(QStringLiteral("vocabulary"), broken));
    const QByteArray fileBefore = readAll(path);
    const QString csvPath = writeCsv(dir, "元の言葉,表記\r\nそらね,Sorane\r\n");

    FilePreferences prefs(path);
    DefaultsVocabularyStore store(prefs);
    // Optional, so that the model can be created while writes fail and still be used after they
    // work again.
    std::optional<MacVocabulary> vocabulary;
    {
        testing::ScopedFileWriteSteps full(testing::writeFailures().front().steps);
        log::Capture capture;
        // Creating the model loads the record, which is when it is found unreadable; the log
        // capture and the failing writes must already be in place.
        vocabulary.emplace(store);
        EXPECT_FALSE(capture.contains(QStringLiteral("に残した")));
        EXPECT_TRUE(capture.contains(QStringLiteral("残すこともできなかった")));
        EXPECT_EQ(importCSVFile(*vocabulary, csvPath, 50), importNotSavedMessage);
        // A change of a setting saves by another way than the import, and it must not replace the
        // unreadable record either.
        vocabulary->setRemoveFillers(false);
        EXPECT_EQ(readAll(path), fileBefore);
    }
    // With room again, the next save keeps the bytes first.
    vocabulary->upsertEntry(QStringLiteral("そらね"), QStringLiteral("Sorane"), false, 1);
    // Opened anew from the path, so the checks see what reached the disk and not what the first
    // object remembers.
    FilePreferences after(path);
    EXPECT_EQ(after.dataValue(QStringLiteral("vocabulary.unreadable")), broken);
    EXPECT_EQ(DefaultsVocabularyStore(after).load().entries.size(), 1u);
}

// A record the preferences cannot read at all (base64 that does not decode) is kept aside as the
// text the file had, before anything replaces it.
TEST(VocabularySave, ARecordThePreferencesCannotReadIsKeptAsItsText) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Written by hand, to get a value whose base64 is broken inside a file that is otherwise valid
    // JSON.
    file.write(R"({"vocabulary": {"data": "not base64!"}, "sounds": true})");
    file.close();
    FilePreferences prefs(path);
    DefaultsVocabularyStore store(prefs);
    // Loading falls back to the default record and already puts the old text aside, before any
    // save takes place.
    EXPECT_EQ(store.load(), defaultRecord());
    EXPECT_EQ(prefs.dataValue(QStringLiteral("vocabulary.unreadable")), QByteArray(R"({"data": "not base64!"})"));
    EXPECT_TRUE(store.save(defaultRecord()));
    // The save replaced the record but must leave the kept text alone, also when the file is read
    // again.
    EXPECT_EQ(FilePreferences(path).dataValue(QStringLiteral("vocabulary.unreadable")),
              QByteArray(R"({"data": "not base64!"})"));
}

TEST(VocabularySave, AnImportIsUndoneWhenItsSaveFails) {
    class RefusingStore : public VocabularyStore {
    public:
        VocabularySettings load() override { return defaultRecord(); }
        bool save(const VocabularySettings&) override { return accepts; }
        // Switched between calls, so the same model meets a save that works, one that fails and
        // one that works again.
        bool accepts = true;
    } store;
    MacVocabulary vocabulary(store);
    vocabulary.upsertEntry(QStringLiteral("既存"), QStringLiteral("old"), false, 1);
    const VocabularySettings before = vocabulary.settings();
    store.accepts = false;
    // An empty result means that the import was not stored; a successful one carries the counts.
    EXPECT_FALSE(vocabulary.importPairs({{QStringLiteral("a"), QStringLiteral("b")}}, 2));
    EXPECT_EQ(vocabulary.settings(), before);
    store.accepts = true;
    // The same pair counts as added and not as unchanged, which shows that nothing of the failed
    // import stayed in memory.
    EXPECT_EQ(vocabulary.importPairs({{QStringLiteral("a"), QStringLiteral("b")}}, 3), (ImportCounts{1, 0, 0, 0}));
}

}  // namespace
}  // namespace sorane

namespace sorane {
namespace {

// The source words are 語0, 語1 and so on, all different, so tests can overwrite a chosen one by
// name.
VocabularySettings recordOf(std::size_t entries, const QString& to = QStringLiteral("表記")) {
    VocabularySettings record = defaultRecord();
    for (std::size_t i = 0; i < entries; ++i)
        record.entries.push_back({QUuid::createUuid(), QStringLiteral("語%1").arg(i), to, false, 1});
    return record;
}

// An import that would pass the dictionary's limit adds what fits and says how many were left out.
TEST(VocabularyLimit, AnImportAddsWhatFitsAndCountsTheRest) {
    struct Case {
        const char* name;
        std::size_t existing;
        std::vector<std::pair<QString, QString>> pairs;
        ImportCounts expected;
    };
    // Half the text limit. One such text with its one-character word fits, but two together pass
    // the limit by their words alone.
    const QString longText(maximumEntryTextUnits / 2, u'長');
    // The import does not stop at the first pair that has no room. With two places left, 新1 and 新2
    // are added, 新3 is left out, 語0 is still overwritten and 新4 is left out, which gives 2, 1, 0,
    // 0, 2.
    const std::vector<Case> cases = {
        {"two places left",
         maximumEntries - 2,
         {{QStringLiteral("新1"), QStringLiteral("a")}, {QStringLiteral("新2"), QStringLiteral("b")},
          {QStringLiteral("新3"), QStringLiteral("c")}, {QStringLiteral("語0"), QStringLiteral("上書き")},
          {QStringLiteral("新4"), QStringLiteral("d")}},
         {2, 1, 0, 0, 2}},
        {"full: overwriting still works",
         maximumEntries,
         {{QStringLiteral("語1"), QStringLiteral("上書き")}, {QStringLiteral("新"), QStringLiteral("a")}},
         {0, 1, 0, 0, 1}},
        {"texts too long as a whole", 0, {{QStringLiteral("一"), longText}, {QStringLiteral("二"), longText}}, {1, 0, 0, 0, 1}},
        {"an overwrite too long", 1, {{QStringLiteral("語0"), longText + longText}}, {0, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VocabularySettings record = recordOf(c.existing);
        EXPECT_EQ(record.importPairs(c.pairs, 10), c.expected);
        EXPECT_LE(record.entries.size(), maximumEntries);
        // Counts UTF-16 units over both sides of all entries, the measure in which the text limit
        // is given.
        qsizetype units = 0;
        for (const VocabularyEntry& e : record.entries) units += e.from.size() + e.to.size();
        EXPECT_LE(units, maximumEntryTextUnits);
    }
    EXPECT_EQ(importMessage({2, 1, 0, 1, 3}),
              QStringLiteral("追加 2 件・上書き 1 件・変更なし 0 件\n空欄の行や、元の言葉と表記が同じ行(1 件)は読み込みませんでした。"
                             "\n辞書がいっぱいのため、残りの組(3 件)は読み込みませんでした。"));
    // Pairs left out for lack of room were usable, so the counts are shown here and not the hint
    // about the columns.
    EXPECT_EQ(importMessage({0, 0, 0, 0, 5}),
              QStringLiteral("追加 0 件・上書き 0 件・変更なし 0 件\n辞書がいっぱいのため、残りの組(5 件)は読み込みませんでした。"));
}

// The record in a store of its own: one found among the preferences moves there, and stays where
// it was while it cannot.
TEST(VocabularyStore, ARecordAmongThePreferencesMovesToItsOwnStore) {
    VocabularySettings record = recordOf(3);
    // Declared before the stores that use them, so they are destroyed later and outlive any save
    // still waiting.
    testing::FillablePreferences former, own;
    former.setData(QStringLiteral("vocabulary"), *encodeVocabulary(record));
    former.setData(QStringLiteral("vocabulary.unreadable"), QByteArray("old bytes"));
    former.setBool(QStringLiteral("sounds"), false);
    const DefaultsVocabularyStore::Options options{.former = &former, .ownsPreferences = true};

    own.full = true;
    // With the new place full, the record is still returned, read from the former preferences, and
    // it is not removed there.
    EXPECT_EQ(DefaultsVocabularyStore(own, QStringLiteral("vocabulary"), options).load(), record);
    EXPECT_TRUE(former.value(QStringLiteral("vocabulary")));
    own.full = false;
    DefaultsVocabularyStore store(own, QStringLiteral("vocabulary"), options);
    // This load makes the move: the record and the bytes kept aside leave the former preferences,
    // while the unrelated sounds setting stays.
    EXPECT_EQ(store.load(), record);
    EXPECT_FALSE(former.value(QStringLiteral("vocabulary")));
    EXPECT_FALSE(former.value(QStringLiteral("vocabulary.unreadable")));
    EXPECT_EQ(own.dataValue(QStringLiteral("vocabulary.unreadable")), QByteArray("old bytes"));
    EXPECT_EQ(former.boolValue(QStringLiteral("sounds")), false);

    // Saves in the background keep their order with the others; the newest record wins.
    record.entries.pop_back();
    VocabularySettings newest = record;
    newest.removeFillers = false;
    // Queues records of 0 to 19 entries, so a save that ran late or out of order would leave a
    // different record behind.
    for (int i = 0; i < 20; ++i) store.saveInBackground(recordOf(static_cast<std::size_t>(i)));
    store.saveInBackground(record);
    // A direct save made while others are queued must still end up as the last one.
    EXPECT_TRUE(store.save(newest));
    store.waitForBackgroundSaves();
    EXPECT_EQ(store.load(), newest);
    // The other way round: a background save that follows a direct one wins, so the order of the
    // calls decides and not the kind of save.
    store.saveInBackground(record);
    store.waitForBackgroundSaves();
    EXPECT_EQ(store.load(), record);
}

}  // namespace
}  // namespace sorane

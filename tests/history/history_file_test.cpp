/*
 * Exercises the dictation history through its free functions: the JSON form as pure conversions,
 * changes to a real file in a temporary folder, the choice of that file's location, and the
 * preference that switches the history on or off. Expected results are mostly exact bytes or whole
 * lists, so a change of layout, order or file mode shows up at once. The path override and the
 * environment variables are state of the whole process; the fixtures set them before a test and
 * put them back afterwards. Changes report failure by an empty or false result, so the failure
 * tests also compare the file's bytes before and after.
 */
#include "history/history_file.h"

#include "core/log.h"
#include "fakes/full_disk.h"
#include "platform/preferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace sorane {
namespace {

// The result is dereferenced unchecked, so the text must be one that parseInternetDate accepts.
QDateTime utc(const char* text) { return *history::parseInternetDate(QString::fromLatin1(text)); }

// Leaving out the last argument gives an entry without a correction, which is different from one
// whose correction is an empty string.
DictationEntry entry(const char* id, const char* date, const QString& text, std::optional<QString> edited = {}) {
    return {QUuid::fromString(QLatin1String(id)), utc(date), text, std::move(edited)};
}

// A file that is missing or can't be opened gives the same empty array as an empty file, so a test
// that must tell them apart needs a check of its own.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opening for writing truncates, so the bytes replace the whole file, and the destructor flushes
// them before the caller goes on. A failed ASSERT leaves just this helper; the calling test
// continues.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Gives each test its own folder with no history file in it yet, and directs the history functions
// there instead of to the user's own data.
class HistoryFile : public ::testing::Test {
protected:
    // If the folder can't be made, the fatal failure here keeps the test body from running with an
    // override that was not set.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("dictation-history.json"));
        history::setFileURLOverride(path);
    }
    // Without this, a later test in the same process would inherit a path into a folder that is
    // already deleted.
    void TearDown() override { history::setFileURLOverride(std::nullopt); }

    // Removes the folder when the fixture is destroyed, which is after TearDown has dropped the
    // override.
    QTemporaryDir dir;
    // Changing this alone does not redirect the history functions; a test that moves it must also
    // set the override again.
    QString path;
};

TEST(HistoryFormat, EncodesCompactlyInKeyOrderWithUpperCaseIds) {
    const std::vector<DictationEntry> entries = {
        entry("a1b2c3d4-e5f6-4789-abcd-ef0123456789", "2026-03-02T09:05:00Z", QStringLiteral("今日は京都"),
              QStringLiteral("今日は\"東京\"\n")),
        entry("0a0b0c0d-1e1f-4a4b-9c9d-abcdefabcdef", "2025-12-31T23:59:59Z", QStringLiteral("a\\b\t\x01/")),
    };
    const QByteArray expected =
        "[{\"id\":\"A1B2C3D4-E5F6-4789-ABCD-EF0123456789\",\"date\":\"2026-03-02T09:05:00Z\","
        "\"text\":\"今日は京都\",\"editedText\":\"今日は\\\"東京\\\"\\n\"},"
        "{\"id\":\"0A0B0C0D-1E1F-4A4B-9C9D-ABCDEFABCDEF\",\"date\":\"2025-12-31T23:59:59Z\","
        "\"text\":\"a\\\\b\\t\\u0001/\"}]";
    // The encoder returns an optional, and an empty optional equals no byte array, so this
    // comparison also proves that encoding succeeded.
    EXPECT_EQ(history::encodeEntries(entries), expected);
    EXPECT_EQ(history::decodeEntries(expected), entries);
    EXPECT_EQ(history::encodeEntries({}), QByteArray("[]"));
}

TEST(HistoryFormat, DropsTheFractionOfTheSecondWhenWriting) {
    // These milliseconds are 09:05:00.999. The expected second is still 00, so the fraction is cut
    // off and not rounded up to 01.
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1772442300999, QTimeZone::utc());
    EXPECT_EQ(history::formatInternetDate(date), QStringLiteral("2026-03-02T09:05:00Z"));
    // One millisecond before the epoch is 23:59:59.999 of the day before. Dividing by 1000 towards
    // zero would give 1970-01-01T00:00:00Z, so times before 1970 must be rounded down.
    const QDateTime early = QDateTime::fromMSecsSinceEpoch(-1, QTimeZone::utc());
    EXPECT_EQ(history::formatInternetDate(early), QStringLiteral("1969-12-31T23:59:59Z"));
}

TEST(HistoryFormat, ReadsOnlyInternetDateTimesWithoutFraction) {
    struct Case {
        const char* text;
        const char* utc;  // nullptr: rejected
    };
    // Offsets are converted to UTC: 20:00 on 1 March at -05:30 is 01:30 on 2 March. At the edges,
    // 00:59:59+01:00 on the first day of year 0000 falls one second before that year, and
    // 23:00:00-01:00 on the last day of 9999 is exactly the start of year 10000. The signed year
    // and the full-width digit are there because lenient number parsing could take them.
    const Case cases[] = {
        {"2026-03-02T09:05:00Z", "2026-03-02T09:05:00Z"},
        {"2026-03-02T09:05:00+09:00", "2026-03-02T00:05:00Z"},
        {"2026-03-01T20:00:00-05:30", "2026-03-02T01:30:00Z"},
        {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z"},
        {"2026-03-02T09:05:00.5Z", nullptr},
        {"2026-03-02T09:05:00.000Z", nullptr},
        {"2026-03-02T09:05:00", nullptr},
        {"2026-03-02 09:05:00Z", nullptr},
        {"2026-03-02T09:05Z", nullptr},
        {"2026-03-02T09:05:00+0900", nullptr},
        {"2025-02-29T00:00:00Z", nullptr},
        {"2026-13-01T00:00:00Z", nullptr},
        {"2026-03-02T24:00:00Z", nullptr},
        {"2026-03-02T09:60:00Z", nullptr},
        {"2026-03-02T09:05:60Z", nullptr},
        {"2026-03-02T09:05:00+24:00", nullptr},
        // At the ends of the year range only what has a UTC form of four-digit years is read.
        {"0000-01-01T00:00:00Z", "0000-01-01T00:00:00Z"},
        {"0000-01-01T01:00:00+01:00", "0000-01-01T00:00:00Z"},
        {"0000-01-01T00:00:00+01:00", nullptr},
        {"0000-01-01T00:59:59+01:00", nullptr},
        {"9999-12-31T23:59:59Z", "9999-12-31T23:59:59Z"},
        {"9999-12-31T22:59:59-01:00", "9999-12-31T23:59:59Z"},
        {"9999-12-31T23:59:59-01:00", nullptr},
        {"9999-12-31T23:00:00-01:00", nullptr},
        {"+026-03-02T09:05:00Z", nullptr},
        {"２026-03-02T09:05:00Z", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        // Decoding as UTF-8 turns the full-width digit into one character; as Latin-1 it would
        // arrive as three unrelated ones and test something else.
        const std::optional<QDateTime> parsed = history::parseInternetDate(QString::fromUtf8(c.text));
        if (!c.utc) {
            EXPECT_FALSE(parsed) << c.text;
            continue;
        }
        // Must be fatal, because the next line dereferences the result.
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(history::formatInternetDate(*parsed), QLatin1String(c.utc)) << c.text;
    }
}

TEST(HistoryFormat, EveryControlCharacterAloneRoundTrips) {
    std::vector<char16_t> characters;
    // Starts at 0, so the null character is covered too; code that treats the text as a C string
    // would lose it.
    for (char16_t c = 0; c < 0x20; ++c) characters.push_back(c);
    // JSON lets these stand raw except for the quote and the backslash, which need an escape. The
    // others are control characters or line separators above the 0x20 limit.
    for (char16_t c : {u'\x7f', u'\x85', u'\u2028', u'\u2029', u'"', u'\\'}) characters.push_back(c);
    for (char16_t c : characters) {
        // Built from a QChar so that the null character gives a string of length one and not an
        // empty string.
        const QString text(QChar{c});
        // The same character goes into both text fields, so the escaping of each is checked.
        const std::vector<DictationEntry> entries = {
            entry("a1b2c3d4-e5f6-4789-abcd-ef0123456789", "2026-03-02T09:05:00Z", text, text)};
        const std::optional<QByteArray> encoded = history::encodeEntries(entries);
        ASSERT_TRUE(encoded) << int(c);
        // JSON allows no raw control character inside a string.
        EXPECT_FALSE(std::any_of(encoded->begin(), encoded->end(), [](char b) { return static_cast<unsigned char>(b) < 0x20; }))
            << int(c);
        EXPECT_EQ(history::decodeEntries(*encoded), entries) << int(c);
    }
}

// Decoding is all or nothing. If bad entries were skipped, the next change would write back the
// shortened list and lose them for good.
TEST(HistoryFormat, OneBadEntryMakesTheWholeDocumentUnreadable) {
    const QByteArray good = "{\"id\":\"A1B2C3D4-E5F6-4789-ABCD-EF0123456789\",\"date\":\"2026-03-02T09:05:00Z\","
                            "\"text\":\"x\"}";
    // Several cases put a valid entry in front of the broken one, which must not rescue the
    // document. The braced id needs a check of its own in the decoder, since QUuid itself parses
    // that form. Empty input is refused too: an empty history is written as [].
    const std::pair<const char*, QByteArray> cases[] = {
        {"object at the top", "{}"},
        {"fractional seconds", "[" + good + ",{\"id\":\"0A0B0C0D-1E1F-4A4B-9C9D-ABCDEFABCDEF\","
                                            "\"date\":\"2026-03-02T09:05:00.250Z\",\"text\":\"y\"}]"},
        {"braced id", "[{\"id\":\"{A1B2C3D4-E5F6-4789-ABCD-EF0123456789}\",\"date\":\"2026-03-02T09:05:00Z\","
                      "\"text\":\"x\"}]"},
        {"missing text", "[{\"id\":\"A1B2C3D4-E5F6-4789-ABCD-EF0123456789\",\"date\":\"2026-03-02T09:05:00Z\"}]"},
        {"edited text a number", "[{\"id\":\"A1B2C3D4-E5F6-4789-ABCD-EF0123456789\","
                                 "\"date\":\"2026-03-02T09:05:00Z\",\"text\":\"x\",\"editedText\":3}]"},
        {"date a number", "[{\"id\":\"A1B2C3D4-E5F6-4789-ABCD-EF0123456789\",\"date\":0,\"text\":\"x\"}]"},
        {"entry not an object", "[" + good + ",3]"},
        {"truncated", "[" + good},
        {"date before year 0000 in UTC", "[{\"id\":\"A1B2C3D4-E5F6-4789-ABCD-EF0123456789\","
                                         "\"date\":\"0000-01-01T00:00:00+01:00\",\"text\":\"x\"}]"},
        {"empty", ""},
    };
    // Shows that the shared good entry is readable, so the rejections below come from what each
    // case breaks.
    EXPECT_TRUE(history::decodeEntries("[" + good + "]"));
    for (const auto& [name, json] : cases) EXPECT_FALSE(history::decodeEntries(json)) << name;
    // An empty list is a present value here, distinct from the empty optional that stands for
    // unreadable input.
    EXPECT_EQ(history::decodeEntries("[]"), std::vector<DictationEntry>{});
}

TEST(HistoryFormat, ReadsAFileWrittenByAnotherProgram) {
    const QByteArray bytes = readFile(QStringLiteral(SORANE_TEST_DATA_DIR "/history/other-program.json"));
    // readFile gives empty bytes for a missing sample, so this tells a wrong data folder from a
    // decoding failure.
    ASSERT_FALSE(bytes.isEmpty());
    const std::optional<std::vector<DictationEntry>> entries = history::decodeEntries(bytes);
    ASSERT_TRUE(entries);
    const std::vector<DictationEntry> expected = {
        entry("6f1c2a3e-9b7d-4e21-8c55-0a1b2c3d4e5f", "2026-03-02T00:05:00Z",
              QStringLiteral("会議は3時から/場所は第2会議室")),
        entry("a1b2c3d4-e5f6-4789-abcd-ef0123456789", "2026-03-01T23:59:59Z", QStringLiteral("今日は東京に行きます"),
              QStringLiteral("今日は京都に行きます")),
        entry("0a0b0c0d-1e1f-4a4b-9c9d-abcdefabcdef", "2025-12-31T20:30:00Z",
              QStringLiteral("tab\tand \"quote\" あ")),
    };
    EXPECT_EQ(*entries, expected);
    // Written back in our own form: no null, no unknown keys, UTC, upper-case ids.
    const QByteArray written = *history::encodeEntries(*entries);
    EXPECT_FALSE(written.contains("null"));
    EXPECT_FALSE(written.contains("device"));
    EXPECT_TRUE(written.startsWith("[{\"id\":\"6F1C2A3E-9B7D-4E21-8C55-0A1B2C3D4E5F\",\"date\":\"2026-03-02T00:05:00Z\""));
    // Rewriting in our own form may change the bytes but not the entries.
    EXPECT_EQ(history::decodeEntries(written), expected);
}

TEST_F(HistoryFile, AddTrimsAndPutsTheNewestFirst) {
    const QDateTime first = utc("2026-03-02T09:05:00Z");
    const auto a = history::add(QStringLiteral("\u3000 最初の文\n"), first);
    const auto b = history::add(QStringLiteral("二つ目"), first.addSecs(60));
    ASSERT_TRUE(a && b);
    // Both the ideographic space U+3000 in front and the newline at the end are trimmed.
    EXPECT_EQ(a->text, QStringLiteral("最初の文"));
    EXPECT_FALSE(a->editedText);
    EXPECT_NE(a->id, b->id);
    EXPECT_EQ(history::loadEntries(), (std::vector<DictationEntry>{*b, *a}));

    // The clock's time points are taken as they are.
    const TimePoint now = TimePoint{} + std::chrono::milliseconds(1772442300000);
    // 1772442300000 milliseconds after the epoch is 2026-03-02T09:05:00Z, the same instant as
    // first.
    EXPECT_EQ(history::add(QStringLiteral("三つ目"), now)->date, first);

    const QByteArray before = readFile(path);
    // This text is empty once trimmed, so no entry is made and the file is not rewritten.
    EXPECT_FALSE(history::add(QStringLiteral(" \t\n\u3000\r\n"), first));
    EXPECT_EQ(readFile(path), before);
}

TEST_F(HistoryFile, KeepsAtMostTwoThousandEntries) {
    // Entry i is i seconds older than the start, so the list is already newest first, with the
    // oldest at index 1999.
    std::vector<DictationEntry> full;
    const QDateTime start = utc("2026-01-01T00:00:00Z");
    for (int i = 0; i < history::maxEntries; ++i)
        full.push_back({QUuid::createUuid(), start.addSecs(-i), QString::number(i), std::nullopt});
    // Saved in one go, because filling the history through add would rewrite the file for every
    // entry.
    history::saveEntries(full);
    ASSERT_EQ(history::loadEntries().size(), 2000u);

    const auto added = history::add(QStringLiteral("2001番目"), start.addSecs(1));
    ASSERT_TRUE(added);
    // The new entry shifts the others back by one: full[0] moves to index 1 and full[1998] to
    // index 1999, while full[1999] drops off the end.
    const std::vector<DictationEntry> after = history::loadEntries();
    ASSERT_EQ(after.size(), 2000u);
    EXPECT_EQ(after.front(), *added);
    EXPECT_EQ(after[1], full[0]);
    EXPECT_EQ(after.back(), full[1998]);  // the oldest one is gone
}

TEST_F(HistoryFile, SetEditedTextStoresOnlyARealCorrection) {
    const auto added = history::add(QStringLiteral("が"), utc("2026-03-02T09:05:00Z"));
    ASSERT_TRUE(added);
    history::setEditedText(added->id, QStringLiteral("が、です"));
    EXPECT_EQ(history::loadEntries().front().editedText, QStringLiteral("が、です"));
    EXPECT_EQ(history::loadEntries().front().displayText(), QStringLiteral("が、です"));
    EXPECT_TRUE(readFile(path).contains("\"editedText\""));

    // The decomposed form of the same text is no correction.
    history::setEditedText(added->id, QStringLiteral("か\u3099"));
    // か followed by the combining mark U+3099 is canonically equal to が, so the texts have to be
    // compared in normalized form. Setting an equal text also erases the correction stored before
    // instead of leaving it in place.
    EXPECT_FALSE(history::loadEntries().front().editedText);
    EXPECT_FALSE(readFile(path).contains("editedText"));

    // Not trimmed: the user's text as it stands.
    history::setEditedText(added->id, QStringLiteral(" が!"));
    EXPECT_EQ(history::loadEntries().front().editedText, QStringLiteral(" が!"));

    // Unknown id: a file in another program's layout stays byte for byte as it was.
    const QByteArray foreign = "[\n  {\"id\" : \"" + added->id.toByteArray(QUuid::WithoutBraces) +
                               "\", \"date\" : \"2026-03-02T18:05:00+09:00\", \"text\" : \"が\"}\n]";
    writeFile(path, foreign);
    // Shows that the file is readable, so the unchanged bytes below are due to the unknown id and
    // not to a failed decode.
    ASSERT_EQ(history::loadEntries().size(), 1u);
    history::setEditedText(QUuid::createUuid(), QStringLiteral("どれでもない"));
    EXPECT_EQ(readFile(path), foreign);
}

TEST_F(HistoryFile, RemoveDeletesEveryEntryWithTheIdAndAlwaysRewrites) {
    const DictationEntry a = entry("a1b2c3d4-e5f6-4789-abcd-ef0123456789", "2026-03-02T09:05:00Z", "a");
    const DictationEntry b = entry("0a0b0c0d-1e1f-4a4b-9c9d-abcdefabcdef", "2026-03-02T09:04:00Z", "b");
    // The same id stands at both ends of the list; removing just the first match would leave the
    // last entry behind.
    history::saveEntries({a, b, a});
    history::remove(a.id);
    EXPECT_EQ(history::loadEntries(), std::vector<DictationEntry>{b});

    // Unknown id: the same list is written anew (in our own format).
    writeFile(path, "[ {\"id\":\"0a0b0c0d-1e1f-4a4b-9c9d-abcdefabcdef\", \"date\":\"2026-03-02T09:04:00Z\", "
                    "\"text\":\"b\", \"editedText\":null} ]");
    history::remove(QUuid::createUuid());
    // setEditedText leaves the file alone for an unknown id, but remove rewrites it: the spaces
    // and the null disappear and the id becomes upper case.
    EXPECT_EQ(readFile(path), *history::encodeEntries({b}));

    history::removeAll();
    // Clearing deletes the file and does not leave an empty list behind.
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(history::loadEntries().empty());
    history::removeAll();  // no file: nothing fails
}

TEST_F(HistoryFile, UnreadableFilesLoadEmptyAndAreKeptAsideBeforeAWrite) {
    for (const QByteArray& bytes : {QByteArray("{}"), QByteArray("[{\"id\":\"A1B2C3D4-E5F6-4789-ABCD-EF0123456789\","
                                                                  "\"date\":\"2026-03-02T09:05:00.5Z\",\"text\":\"x\"}]"),
                                    QByteArray("\xff\xfe garbage")}) {
        // Each round starts in an empty folder, so the count of kept-aside files below belongs to
        // this round alone.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        writeFile(path, bytes);
        EXPECT_TRUE(history::loadEntries().empty());
        // The add succeeds although the old file can't be decoded: the old bytes move to a name of
        // their own, and the new history starts with this single entry.
        const auto added = history::add(QStringLiteral("新しい"), utc("2026-03-02T09:05:00Z"));
        ASSERT_TRUE(added);
        EXPECT_EQ(history::loadEntries(), std::vector<DictationEntry>{*added});
        const QStringList aside =
            QDir(dir.path()).entryList({QStringLiteral("dictation-history.json.unreadable-*")}, QDir::Files);
        ASSERT_EQ(aside.size(), 1) << bytes.constData();
        EXPECT_EQ(readFile(dir.filePath(aside.front())), bytes);
    }
    // The suffix is the UTC time without hyphens or colons, so 2026-12-18 12:04:40 becomes
    // 20261218T120440Z.
    EXPECT_EQ(history::unreadableCopyPath(QStringLiteral("/x/dictation-history.json"), utc("2026-12-18T12:04:40Z")),
              QStringLiteral("/x/dictation-history.json.unreadable-20261218T120440Z"));
}

TEST_F(HistoryFile, AMissingOrEmptyFileIsAnEmptyHistory) {
    EXPECT_TRUE(history::loadEntries().empty());
    writeFile(path, "[]");
    EXPECT_TRUE(history::loadEntries().empty());
    // "[]" decodes: nothing to keep aside.
    history::add(QStringLiteral("x"), utc("2026-03-02T09:05:00Z"));
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.unreadable-*")}, QDir::Files).size(), 0);
}

TEST_F(HistoryFile, TheFileIsPrivateToTheUser) {
    writeFile(path, "[]");
    // Starts from a file that others can read (0604), so the write has to tighten the mode and
    // can't simply carry it over.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    history::add(QStringLiteral("秘密"), utc("2026-03-02T09:05:00Z"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The mask drops the file type bits that stat returns along with the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The parent folder of an override path is not created, unlike the group container, which add
// creates when it is absent.
TEST_F(HistoryFile, AFolderThatCannotBeWrittenLeavesThingsAsTheyWere) {
    history::setFileURLOverride(dir.filePath(QStringLiteral("missing/dictation-history.json")));
    EXPECT_FALSE(history::add(QStringLiteral("どこにも"), utc("2026-03-02T09:05:00Z")));
    EXPECT_TRUE(history::loadEntries().empty());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing"))));
}

TEST_F(HistoryFile, ADateAtTheEndOfTheYearRangeDoesNotFreezeTheHistory) {
    // In UTC the first date falls in the year before 0000 and the second is 10000-01-01T00:59:59Z.
    // An entry that could be read but not written back would make every later save fail, so such a
    // file counts as unreadable and the add starts afresh.
    for (const char* date : {"0000-01-01T00:00:00+01:00", "9999-12-31T23:59:59-01:00"}) {
        const QByteArray edge = QByteArray("[{\"id\":\"A1B2C3D4-E5F6-4789-ABCD-EF0123456789\",\"date\":\"") + date +
                                "\",\"text\":\"端\"}]";
        writeFile(path, edge);
        const auto added = history::add(QStringLiteral("次の文"), utc("2026-03-02T09:05:00Z"));
        ASSERT_TRUE(added) << date;
        EXPECT_EQ(history::loadEntries(), std::vector<DictationEntry>{*added}) << date;
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
    }
}

TEST_F(HistoryFile, UnreadableFilesKeptAsideWithinOneSecondAllSurvive) {
    // Whatever second the adds below fall in, its kept-aside name is taken already.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QStringList taken;
    // Occupies the names from one second before now to three seconds after, five in all, so both
    // adds below meet a name in use if they run within that time.
    for (int s = -1; s <= 3; ++s) {
        taken.append(history::unreadableCopyPath(path, now.addSecs(s)));
        writeFile(taken.back(), "kept before");
    }
    const QByteArray damaged[] = {"{first", "{second"};
    for (const QByteArray& bytes : damaged) {
        writeFile(path, bytes);
        // The second round may fall in the same second as the first, so its copy must avoid the
        // planted files and also the copy made just before.
        const auto added = history::add(QStringLiteral("新しい"), utc("2026-03-02T09:05:00Z"));
        ASSERT_TRUE(added) << bytes.constData();
        EXPECT_EQ(history::loadEntries(), std::vector<DictationEntry>{*added});
    }
    for (const QString& file : taken) EXPECT_EQ(readFile(file), QByteArray("kept before"));
    // Collects the copies that were not planted. They are sorted by content because the order of
    // their names need not follow the order of the adds.
    QList<QByteArray> kept;
    for (const QString& name : QDir(dir.path()).entryList({QStringLiteral("dictation-history.json.unreadable-*")}))
        if (!taken.contains(dir.filePath(name))) kept.append(readFile(dir.filePath(name)));
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (QList<QByteArray>{"{first", "{second"}));
}

TEST_F(HistoryFile, AChangeThatCannotBeWrittenKeepsTheOldFileAndSaysSo) {
    const auto first = history::add(QStringLiteral("最初"), utc("2026-03-02T09:05:00Z"));
    ASSERT_TRUE(first);
    const QByteArray before = readFile(path);
    for (const testing::WriteFailure& failure : testing::writeFailures()) {
        // Replaces the steps of writing a file for this round only; the end of the scope puts the
        // real ones back.
        testing::ScopedFileWriteSteps steps(failure.steps);
        // A fresh capture for each round keeps the message count below from including earlier
        // rounds.
        log::Capture capture;
        EXPECT_FALSE(history::add(QStringLiteral("二つ目"), utc("2026-03-02T09:06:00Z"))) << failure.name;
        EXPECT_FALSE(history::setEditedText(first->id, QStringLiteral("直した"))) << failure.name;
        EXPECT_FALSE(history::remove(first->id)) << failure.name;
        EXPECT_FALSE(history::saveEntries({})) << failure.name;
        EXPECT_EQ(readFile(path), before) << failure.name;
        // One message for each of the four refused changes: add, setEditedText, remove and
        // saveEntries.
        EXPECT_EQ(capture.messages().filter(QStringLiteral("履歴を保存できなかった: ") + path).size(), 4) << failure.name;
    }
    // The same edit now succeeds, which shows that the entry survived and that the replaced steps
    // caused the failures.
    EXPECT_TRUE(history::setEditedText(first->id, QStringLiteral("直した")));
    // False does not have to mean a write error: an id that matches nothing gives it as well.
    EXPECT_FALSE(history::setEditedText(QUuid::createUuid(), QStringLiteral("どれでもない")));
}

TEST_F(HistoryFile, OnAFullDiskTheOldFileStaysWholeAndTheAddFails) {
    testing::SmallDisk disk;
    // Mounting needs rights that the test process may not have, so the test is skipped there and
    // does not fail.
    if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    path = disk.filePath(QStringLiteral("dictation-history.json"));
    history::setFileURLOverride(path);
    std::vector<DictationEntry> entries;
    // Each entry takes 125 bytes, so with commas and brackets the file has 180 * 125 + 179 + 2 =
    // 22681 bytes, well above the free space tried below.
    for (int i = 0; i < 180; ++i)
        entries.push_back({QUuid::createUuid(), utc("2026-03-02T09:05:00Z").addSecs(-i), QString(40, u'x'), std::nullopt});
    ASSERT_TRUE(history::saveEntries(entries));
    const QByteArray before = readFile(path);
    ASSERT_GT(before.size(), 20000);
    // With 8192 bytes free a save can start but not finish; with 0 it can't store any data.
    // Writing over the old file in place would damage it in the first case.
    for (const qint64 free : {qint64{8192}, qint64{0}}) {
        ASSERT_TRUE(disk.leaveFree(free));
        EXPECT_FALSE(history::add(QStringLiteral("入らない"), utc("2026-03-02T10:00:00Z"))) << free;
        EXPECT_EQ(readFile(path), before) << free;
        EXPECT_EQ(history::loadEntries(), entries) << free;
    }
}

TEST_F(HistoryFile, StaleSaveFilesAreRemovedAtStart) {
    writeFile(path, "[]");
    const QString stale = dir.filePath(QStringLiteral(".dictation-history.json.saving-AbCdEf"));
    const QString young = dir.filePath(QStringLiteral(".dictation-history.json.saving-GhIjKl"));
    // A cut-off document, as a process that died in the middle of saving would leave it.
    for (const QString& file : {stale, young}) writeFile(file, "[{\"id\":");
    {
        QFile f(stale);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Setting the time needs an open file. One day back makes this file old, while the other
        // keeps the time of its creation a moment ago.
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTimeUtc().addDays(-1), QFileDevice::FileModificationTime));
    }
    log::Capture capture;
    history::removeStaleSaveFiles();
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_TRUE(QFile::exists(young));  // another process may be saving right now
    // The removal is logged with the path of the deleted file.
    EXPECT_TRUE(capture.contains(stale));
    EXPECT_EQ(readFile(path), QByteArray("[]"));
}

// Works without the override, because the override would hide the rules that derive the path from
// the environment.
class HistoryLocation : public ::testing::Test {
protected:
    void SetUp() override {
        savedXdg = qgetenv("XDG_DATA_HOME");
        savedHome = qgetenv("HOME");
        history::setFileURLOverride(std::nullopt);
    }
    void TearDown() override {
        qputenv("XDG_DATA_HOME", savedXdg);
        qputenv("HOME", savedHome);
        history::setFileURLOverride(std::nullopt);
    }
    QByteArray savedXdg, savedHome;
};

TEST_F(HistoryLocation, TheGroupContainerOrNothing) {
    struct Case {
        const char* xdg;
        const char* home;
        std::optional<QString> expected;
    };
    // An absolute XDG_DATA_HOME is used as it is. An empty or relative one is ignored in favour of
    // .local/share under HOME, and if HOME is not absolute either there is no location at all.
    const Case cases[] = {
        {"/data", "/home/u", QStringLiteral("/data/group.com.pelgo.sorane/dictation-history.json")},
        {"", "/home/u", QStringLiteral("/home/u/.local/share/group.com.pelgo.sorane/dictation-history.json")},
        {"relative", "/home/u", QStringLiteral("/home/u/.local/share/group.com.pelgo.sorane/dictation-history.json")},
        {"", "", std::nullopt},
        {"", "relative", std::nullopt},
    };
    for (const Case& c : cases) {
        qputenv("XDG_DATA_HOME", c.xdg);
        qputenv("HOME", c.home);
        EXPECT_EQ(history::fileURL(), c.expected) << c.xdg << " " << c.home;
    }
    history::setFileURLOverride(QStringLiteral("/tmp/other.json"));
    // The environment still holds the last case, which gives no location, so the override works
    // without a usable data home.
    EXPECT_EQ(history::fileURL(), QStringLiteral("/tmp/other.json"));
}

TEST_F(HistoryLocation, WithoutAContainerNothingIsWritten) {
    qputenv("XDG_DATA_HOME", "");
    qputenv("HOME", "");
    // The text is valid, so the missing location is what makes the add fail.
    EXPECT_FALSE(history::add(QStringLiteral("x"), QDateTime::currentDateTimeUtc()));
    EXPECT_TRUE(history::loadEntries().empty());
    EXPECT_FALSE(history::remove(QUuid::createUuid()));
    history::removeAll();
}

TEST_F(HistoryLocation, TheContainerIsCreatedPrivate) {
    QTemporaryDir base;
    qputenv("XDG_DATA_HOME", base.path().toUtf8());
    ASSERT_TRUE(history::add(QStringLiteral("x"), QDateTime::currentDateTimeUtc()));
    const QString folder = base.filePath(QStringLiteral("group.com.pelgo.sorane"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    // The first add creates the folder itself, open to its owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(history::loadEntries().size(), 1u);

    // A container the user set up keeps the mode the user gave it.
    ::chmod(QFile::encodeName(folder).constData(), 0750);
    ASSERT_TRUE(history::add(QStringLiteral("y"), QDateTime::currentDateTimeUtc()));
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    // The mode is applied when the folder is created and not again on later saves.
    EXPECT_EQ(info.st_mode & 0777, 0750u);
}

TEST_F(HistoryLocation, TheFoldersOfTheDataHomeAreCreatedPrivate) {
    // With default modes these masks would give folders of 0755, 0775 and 0777, so a result of
    // 0700 under all three can't come from the mask.
    for (const mode_t mask : {mode_t(022), mode_t(002), mode_t(000)}) {
        SCOPED_TRACE(mask);
        QTemporaryDir base;
        qunsetenv("XDG_DATA_HOME");
        // The home folder does not exist yet, so the add has to create the whole chain down to the
        // container.
        qputenv("HOME", QFile::encodeName(base.filePath(QStringLiteral("home"))));
        // The mask belongs to the whole process. It is put back before the ASSERT below, whose
        // early return would otherwise leave it changed for later tests.
        const mode_t umaskBefore = ::umask(mask);
        const bool added = history::add(QStringLiteral("x"), QDateTime::currentDateTimeUtc()).has_value();
        ::umask(umaskBefore);
        ASSERT_TRUE(added);
        // Uses EXPECT because a fatal assertion can't be used in a lambda that returns a value.
        auto modeOf = [&](const char* name) {
            struct stat info {};
            EXPECT_EQ(::stat(QFile::encodeName(base.filePath(QLatin1String(name))).constData(), &info), 0) << name;
            return info.st_mode & 0777;
        };
        for (const char* folder : {"home", "home/.local", "home/.local/share", "home/.local/share/group.com.pelgo.sorane"})
            EXPECT_EQ(modeOf(folder), 0700u) << folder;
        // Saving also leaves a lock file beside the history, and it must be as private as the
        // history itself.
        for (const char* file : {"home/.local/share/group.com.pelgo.sorane/dictation-history.json",
                                 "home/.local/share/group.com.pelgo.sorane/dictation-history.json.lock"})
            EXPECT_EQ(modeOf(file), 0600u) << file;
    }
}

TEST(HistorySwitch, MissingOrNotABooleanMeansOn) {
    struct Case {
        std::optional<PreferenceValue> value;
        bool expected;
    };
    // Only a stored boolean false turns the history off. The string NO and a single zero byte may
    // look like false, but they have the wrong type and count as missing.
    const Case cases[] = {
        {std::nullopt, true},
        {PreferenceValue{true}, true},
        {PreferenceValue{false}, false},
        {PreferenceValue{QStringLiteral("NO")}, true},
        {PreferenceValue{QByteArray("\x00", 1)}, true},
    };
    for (const Case& c : cases) {
        MemoryPreferences shared;
        // In the first case the key stays unset, which is how a missing preference is tested.
        if (c.value) shared.setValue(QStringLiteral("keepDictationHistory"), *c.value);
        EXPECT_EQ(history::isEnabled(shared), c.expected);
    }
    // A preference store that is unavailable also leaves the history on.
    EXPECT_TRUE(history::isEnabled(UnavailablePreferences{}));
}

}  // namespace
}  // namespace sorane

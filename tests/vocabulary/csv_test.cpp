/*
 * Exercises the CSV side of the vocabulary from both ends: building, escaping and saving an
 * export, then decoding, splitting and merging an import. The export tests compare the bytes and
 * permissions left in a temporary folder and list that folder, so a leftover file shows up as well
 * as a wrong result. The import tests go from raw bytes to text, to pairs, to counts and finally
 * to the message shown. The later ones run through MacVocabulary over a store held in memory,
 * which shows how often a record is saved and announced. Some tests change state of the whole
 * process, such as the umask or the file size limit, and put it back before they go on.
 */
#include "vocabulary/mac_vocabulary.h"
#include "vocabulary/vocabulary_csv.h"

#include "core/log.h"

#include <QDir>
#include <QFile>
#include <QDateTime>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace sorane {
namespace {

// A fixture that does not open records a failure here and gives empty bytes, so the caller's
// comparison fails as well.
QByteArray fixture(const char* name) {
    QFile f(QStringLiteral(SORANE_TEST_DATA_DIR "/") + QString::fromUtf8(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

QByteArray utf8(const char* text) { return QByteArray(text); }

// Built from UTF-8 literals so that the tables below stay readable; the order of the list is kept,
// because the tests compare whole vectors.
std::vector<CSVPair> pairsOf(std::initializer_list<std::pair<const char*, const char*>> list) {
    std::vector<CSVPair> out;
    for (const auto& [a, b] : list) out.emplace_back(QString::fromUtf8(a), QString::fromUtf8(b));
    return out;
}

// A field gets quotes when it holds a comma, a quote, a CR or an LF, and its inner quotes are
// doubled. Other text, and an empty field, stays bare.
TEST(CsvExport, EscapesAndWritesDocument) {
    const std::vector<std::pair<QString, QString>> escapes = {
        {QStringLiteral("そらね"), QStringLiteral("そらね")},
        {QStringLiteral("a,b"), QStringLiteral("\"a,b\"")},
        {QStringLiteral("say \"hi\""), QStringLiteral("\"say \"\"hi\"\"\"")},
        {QStringLiteral("line\r\nbreak"), QStringLiteral("\"line\r\nbreak\"")},
        {QStringLiteral("cr\r"), QStringLiteral("\"cr\r\"")},
        {QStringLiteral("lf\n"), QStringLiteral("\"lf\n\"")},
        {QString(), QString()},
    };
    for (const auto& [field, expected] : escapes) EXPECT_EQ(csvEscape(field), expected) << field.toStdString();

    const QTimeZone tokyo(9 * 3600);  // UTC+9, without relying on tzdata
    // 20:00 UTC on the 15th is 05:00 on the 16th at UTC+9, so the same moment must give two
    // different dates in the file name, depending on the zone passed in.
    const QDateTime lateUtc(QDate(2026, 12, 15), QTime(20, 0), QTimeZone::utc());
    EXPECT_EQ(exportFileName(QStringLiteral("辞書"), lateUtc, tokyo), QStringLiteral("Sorane_辞書_2026-12-16.csv"));
    EXPECT_EQ(exportFileName(QStringLiteral("辞書"), lateUtc, QTimeZone::utc()),
              QStringLiteral("Sorane_辞書_2026-12-15.csv"));

    // The last number is the creation time. The rows come out newest first: 5 leads, and the two
    // entries with time 1 keep the order they have here.
    std::vector<VocabularyEntry> entries = {
        {QUuid::createUuid(), QStringLiteral("古い"), QStringLiteral("old"), true, 1},
        {QUuid::createUuid(), QStringLiteral("そらね"), QStringLiteral("Sorane"), false, 5},
        {QUuid::createUuid(), QStringLiteral("同時,a"), QStringLiteral("same \"time\""), false, 1},
    };
    const VocabularyCSVFile file = VocabularyCSVFile::forEntries(entries, lateUtc, tokyo);
    EXPECT_EQ(file.fileName, QStringLiteral("Sorane_辞書_2026-12-16.csv"));
    // The document starts with a UTF-8 byte order mark and a header row, and its lines end in
    // CRLF, the last one too. The learned flag and the time are not written.
    EXPECT_EQ(file.csvData(), QByteArray("\xEF\xBB\xBF") + utf8("元の言葉,表記\r\n"
                                                                 "そらね,Sorane\r\n"
                                                                 "古い,old\r\n"
                                                                 "\"同時,a\",\"same \"\"time\"\"\"\r\n"));

}

// The marker text keeps a file that cannot be opened apart from one that is empty.
QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

// Returns void because the ASSERT macros need it. A failed one leaves only this helper, and the
// calling test runs on with the failure recorded.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Uses lstat, so a link is judged itself and not its target. The mask drops the file type bits,
// and 0 stands for a path that cannot be examined.
mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Hidden is needed to see the temporary files of an export, whose names start with a dot, and
// System to see links whose target is missing. Without them the checks for leftovers would pass
// too easily.
QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

TEST(CsvExport, WritesTheChosenFileWholeAndPrivate) {
    QTemporaryDir temp;
    const QByteArray csv = QByteArray("\xEF\xBB\xBF") + utf8("元の言葉,表記\r\nそらね,Sorane\r\n");
    const QString path = temp.filePath(QStringLiteral("Sorane_辞書_2026-12-16.csv"));

    // No value means success; otherwise the result holds the text to show the user.
    EXPECT_EQ(writeExportFile(path, csv), std::nullopt);
    EXPECT_EQ(contents(path), csv);
    EXPECT_EQ(modeOf(path), 0600u);

    // Replacing a file the user may share leaves it private too, and leaves nothing beside it.
    writeFile(path, "old");
    // The old file is now 0644, so the 0600 expected below shows that the export does not take
    // over the permissions of the file it replaces.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                                QFileDevice::ReadOther));
    EXPECT_EQ(writeExportFile(path, csv), std::nullopt);
    EXPECT_EQ(contents(path), csv);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(entriesOf(temp.path()), QStringList{QStringLiteral("Sorane_辞書_2026-12-16.csv")});

    // Places that cannot take the file fail with a text and create nothing.
    EXPECT_EQ(writeExportFile(temp.filePath(QStringLiteral("missing/out.csv")), csv), exportFailedMessage);
    // A folder already standing at the chosen path must make the export fail and must stay in
    // place.
    ASSERT_TRUE(QDir(temp.path()).mkdir(QStringLiteral("folder")));
    EXPECT_EQ(writeExportFile(temp.filePath(QStringLiteral("folder")), csv), exportFailedMessage);
    // Neither the parent folder "missing" nor a half-made temporary file may have appeared after
    // the two failures.
    EXPECT_EQ(entriesOf(temp.path()), (QStringList{QStringLiteral("Sorane_辞書_2026-12-16.csv"), QStringLiteral("folder")}));
    EXPECT_EQ(writeExportFile(QString(), csv), exportFailedMessage);
}

// A name as long as the file system allows still exports; saves killed halfway are found by their
// name and removed at the next export once they are old enough not to be one still running.
TEST(CsvExport, LongNamesExportAndKilledExportsAreCleanedUp) {
    QTemporaryDir temp;
    // 80 characters of 3 bytes each make 240, and the ASCII tail adds 10. Linux file systems
    // commonly stop at 255 bytes, so a temporary name made by adding more than five bytes to this
    // one would not fit.
    QString longName = QString(80, u'辞') + QStringLiteral("123456.csv");  // 250 bytes in UTF-8
    ASSERT_EQ(QFile::encodeName(longName).size(), 250);
    // With these masks a plainly created file would be open to the group or to everyone. The
    // export has to end at 0600 under both, and the second round also replaces the file of the
    // first.
    for (const mode_t mask : {mode_t(002), mode_t(000)}) {
        // The umask belongs to the whole process, so it is put back before any expectation is
        // checked.
        const mode_t before = ::umask(mask);
        const std::optional<QString> failure = writeExportFile(temp.filePath(longName), "data");
        ::umask(before);
        EXPECT_EQ(failure, std::nullopt);
        EXPECT_EQ(contents(temp.filePath(longName)), "data");
        EXPECT_EQ(modeOf(temp.filePath(longName)), 0600u) << mask;
    }

    const QString stale = temp.filePath(QStringLiteral(".sorane-saving-AbC123"));
    const QString young = temp.filePath(QStringLiteral(".sorane-saving-XyZ789"));
    writeFile(stale, "partial");
    writeFile(young, "partial");
    // The file is opened first because setFileTime works on an open file. It is moved one hour
    // into the past, while the young one keeps the current time.
    QFile old(stale);
    ASSERT_TRUE(old.open(QIODevice::ReadWrite));
    ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
    old.close();
    // Exporting under another name is enough to start the clean-up: the hour-old partial file goes
    // and the fresh one stays, since it could belong to an export still running.
    EXPECT_EQ(writeExportFile(temp.filePath(QStringLiteral("Sorane_辞書.csv")), "data"), std::nullopt);
    QStringList expected{QStringLiteral(".sorane-saving-XyZ789"), longName, QStringLiteral("Sorane_辞書.csv")};
    QStringList found = entriesOf(temp.path());
    // Both lists are sorted the same way, so the comparison does not depend on how QDir orders
    // names with Japanese characters.
    expected.sort();
    found.sort();
    EXPECT_EQ(found, expected);
}

TEST(CsvExport, NeverWritesThroughALink) {
    // Someone who can write into the chosen folder plants a link named like the export.
    QTemporaryDir temp;
    const QString victim = temp.filePath(QStringLiteral("victim"));
    writeFile(victim, "precious");
    const QString link = temp.filePath(QStringLiteral("export.csv"));
    ASSERT_TRUE(QFile::link(victim, link));
    // The link is refused with a message of its own, so the user can tell this case from an
    // ordinary write failure.
    EXPECT_EQ(writeExportFile(link, "data"), exportLinkMessage);
    EXPECT_EQ(contents(victim), "precious");
    // The link itself must survive too: the export neither follows it nor replaces it with a
    // regular file.
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), victim);

    // A dangling link does not get its target created.
    const QString absent = temp.filePath(QStringLiteral("absent"));
    const QString dangling = temp.filePath(QStringLiteral("dangling.csv"));
    // Creating a link does not need its target, so this one points at nothing. Opening it for
    // writing in the ordinary way would create "absent".
    ASSERT_TRUE(QFile::link(absent, dangling));
    EXPECT_EQ(writeExportFile(dangling, "data"), exportLinkMessage);
    EXPECT_FALSE(QFileInfo::exists(absent));
    EXPECT_EQ(entriesOf(temp.path()),
              (QStringList{QStringLiteral("dangling.csv"), QStringLiteral("export.csv"), QStringLiteral("victim")}));
}

// Lowers this process's file size limit, so every write past it fails as on a full disk.
class FileSizeLimit {
public:
    // Lives for one scope. The limit and the signal action hold for the whole process, so keep
    // that scope down to the write under test.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // By default SIGXFSZ ends the process. Ignored, it lets the write return an error that the
        // export can handle, so this has to come before the limit is lowered.
        previous_ = ::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit goes down. The hard limit stays as it was, because an ordinary
        // process could not raise it again in the destructor.
        const rlimit lowered{bytes, saved_.rlim_max};
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
    }
    // The limit goes back up before the signal action returns, so there is no moment when a long
    // write could end the process.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, previous_);
    }

private:
    // What the process had before, kept for the destructor to restore.
    rlimit saved_{};
    sighandler_t previous_ = SIG_DFL;
};

TEST(CsvExport, AWriteThatFailsKeepsTheOldFile) {
    QTemporaryDir temp;
    const QString path = temp.filePath(QStringLiteral("dictionary.csv"));
    writeFile(path, "old");
    // 64 KiB against a limit of 4096 bytes: the data can start to be written but cannot be
    // completed, which is the case where a file overwritten in place would lose its old content.
    const QByteArray csv(64 * 1024, 'x');
    log::Capture log;
    {
        // The inner scope lifts the limit before the results are checked, so later writes in the
        // process are not affected.
        const FileSizeLimit limit(4096);
        EXPECT_EQ(writeExportFile(path, csv), exportFailedMessage);
    }
    EXPECT_EQ(contents(path), "old");
    EXPECT_EQ(entriesOf(temp.path()), QStringList{QStringLiteral("dictionary.csv")});
    // One failed export gives exactly one log line, at error level, with the cause after the fixed
    // beginning.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].level, log::Level::Error);
    EXPECT_TRUE(log.lines()[0].message.startsWith(QStringLiteral("辞書を書き出せなかった: "))) << log.messages().join(u'\n').toStdString();
}

// Each case gives the raw bytes and the pairs expected from them, so a rule for quotes, separators
// or headers can be read off one row.
TEST(CsvRead, QuotingSeparatorsAndHeaders) {
    struct Case {
        const char* name;
        QByteArray bytes;
        std::vector<CSVPair> expected;
    };
    // The first non-empty line decides the separator: a comma if it has one, else a tab. So "a\tb"
    // followed by "c\td,e" splits at tabs and keeps "d,e" whole. Only the first non-empty row can
    // be dropped as a header; a second header row counts as data. Text after a closing quote joins
    // the field, and an open quote runs to the end of the input.
    const std::vector<Case> cases = {
        {"doubled quote", utf8("\"say \"\"hi\"\"\",x\n"), pairsOf({{"say \"hi\"", "x"}})},
        {"text after closing quote", utf8("\"a,b\"x,y\n"), pairsOf({{"a,bx", "y"}})},
        {"quote inside unquoted field", utf8("ab\"c,d\n"), pairsOf({{"ab\"c", "d"}})},
        {"line feed inside quotes", utf8("\"そ\nらね\",Sorane\r\n"), pairsOf({{"そ\nらね", "Sorane"}})},
        {"trimmed, blank and separator-only lines ignored",
         utf8("\n\r\n , \u3000\n ,\t\n\u3000そらね\u3000, Sorane \n"), pairsOf({{"そらね", "Sorane"}})},
        {"one column and extra columns", utf8("そらね\na,b,c\n"), pairsOf({{"そらね", ""}, {"a", "b"}})},
        {"header dropped in any case", utf8("From,To\nそらね,Sorane"), pairsOf({{"そらね", "Sorane"}})},
        {"known headers", utf8("Heard as,Write as\n元の言葉,表記\n"), pairsOf({{"元の言葉", "表記"}})},
        {"header after blank line", utf8("\n\n元の言葉,表記\nx,y\n"), pairsOf({{"x", "y"}})},
        {"data first row kept", utf8("そらね,Sorane\nfrom,to\n"), pairsOf({{"そらね", "Sorane"}, {"from", "to"}})},
        {"tab separated", utf8("そらね\tSorane\n東京\tTokyo\n"), pairsOf({{"そらね", "Sorane"}, {"東京", "Tokyo"}})},
        {"comma in first line wins over tabs", utf8("a,b\nc\td,e\n"), pairsOf({{"a", "b"}, {"c\td", "e"}})},
        {"comma in a later line keeps the tab", utf8("a\tb\nc\td,e\n"), pairsOf({{"a", "b"}, {"c", "d,e"}})},
        {"separator from first non-empty line", utf8("\u2028\na\tb\n"), pairsOf({{"a", "b"}})},
        {"cr only lines", utf8("a,b\rc,d"), pairsOf({{"a", "b"}, {"c", "d"}})},
        {"unterminated quote", utf8("\"a,b\nc"), pairsOf({{"a,b\nc", ""}})},
        {"empty", QByteArray(), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(readCSVPairs(c.bytes), c.expected) << c.name;
}

TEST(CsvRead, Encodings) {
    // The three Unicode fixtures must give the same pairs. The emoji lies outside the basic plane,
    // so the UTF-16 files need a surrogate pair for it.
    const auto utf = pairsOf({{"そらね", "Sorane"}, {"😀", "笑顔"}});
    EXPECT_EQ(readCSVPairs(fixture("vocabulary_utf8_bom.csv")), utf);
    EXPECT_EQ(readCSVPairs(fixture("vocabulary_utf16le_bom.csv")), utf);
    EXPECT_EQ(readCSVPairs(fixture("vocabulary_utf16be_bom.csv")), utf);
    EXPECT_EQ(readCSVPairs(fixture("vocabulary_shift_jis.csv")), pairsOf({{"そらね", "Sorane"}, {"東京", "トウキョウ"}}));
    // ① and 髙 exist in code page 932 but not in plain Shift_JIS, and the wave in the last row must
    // come out as the full-width tilde that Windows uses.
    EXPECT_EQ(readCSVPairs(fixture("vocabulary_cp932.csv")),
              pairsOf({{"そらね", "Sorane"}, {"丸1", "①"}, {"高橋", "髙橋"}, {"波", "～"}}));

    // Only one byte order mark is removed; the second stays in the text as U+FEFF. The literal is
    // split before "a" because the letter would otherwise be read as part of the hex escape.
    EXPECT_EQ(decodeCSVText(QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF" "a", 7)), QStringLiteral("\uFEFF" "a"));
    // Bytes valid in no listed encoding read as UTF-8 with U+FFFD (0x82 needs a second byte in
    // code page 932).
    EXPECT_EQ(decodeCSVText(QByteArray("a\x82,b", 4)), QStringLiteral("a\uFFFD,b"));
    // A UTF-16 mark on bytes that are not UTF-16 (odd length) falls through to the other encodings.
    EXPECT_FALSE(decodeCSVText(QByteArray("\xFF\xFE" "a", 3)).isEmpty());
}

// Most cases start with 0x82 0xA0, which is あ in code page 932 and not valid UTF-8, so the bytes
// cannot be taken for UTF-8 before the single byte is reached.
TEST(CsvRead, CodePage932SingleBytesAsWindowsReadsThem) {
    // Windows gives these single bytes a character of their own; the standard tables leave them
    // out, which used to send a whole Japanese file to lenient UTF-8.
    const std::vector<std::pair<QByteArray, QString>> cases = {
        {QByteArray("\x82\xA0\x80", 3), QStringLiteral("あ\u0080")},
        {QByteArray("\x82\xA0\xA0", 3), QStringLiteral("あ\uF8F0")},
        {QByteArray("\x82\xA0\xFD", 3), QStringLiteral("あ\uF8F1")},
        {QByteArray("\x82\xA0\xFE", 3), QStringLiteral("あ\uF8F2")},
        {QByteArray("\x82\xA0\xFF", 3), QStringLiteral("あ\uF8F3")},
        {QByteArray("\xFF\x82\xA0\xFD\x41", 5), QStringLiteral("\uF8F3あ\uF8F1A")},
        // 0x80 as a second byte is an ordinary double-byte character.
        {QByteArray("\x81\x80\x80", 3), QStringLiteral("\u00F7\u0080")},
    };
    for (const auto& [bytes, expected] : cases) EXPECT_EQ(decodeCSVText(bytes), expected) << bytes.toHex().constData();

    QByteArray file = fixture("vocabulary_cp932.csv");
    // One such byte in front of an otherwise ordinary file must not change how the rest is
    // decoded: all four pairs are still there, and only the first field gains a character.
    file.insert(0, '\xFD');
    const std::vector<CSVPair> pairs = readCSVPairs(file);
    ASSERT_EQ(pairs.size(), 4u);
    EXPECT_EQ(pairs[0], CSVPair(QStringLiteral("\uF8F1そらね"), QStringLiteral("Sorane")));
    EXPECT_EQ(pairs[3], CSVPair(QStringLiteral("波"), QStringLiteral("～")));
}

TEST(CsvImport, CountsTimesAndMessages) {
    VocabularySettings r = defaultRecord();
    r.entries.push_back({QUuid::createUuid(), QStringLiteral("東京"), QStringLiteral("Tokyo"), true, 1});
    const QUuid tokyoId = r.entries[0].id;
    // Surrounding spaces are trimmed before matching, so " 東京 " finds the existing entry. The
    // second そらね matches the one added by the first pair and counts as unchanged.
    const ImportCounts counts =
        r.importPairs(pairsOf({{"そらね", "Sorane"}, {" 東京 ", "TOKYO"}, {"新しい", "new"}, {"", "x"},
                               {"そらね", "Sorane"}, {"同じ", "同じ"}, {"一列", ""}}),
                      1000);
    // Added, overwritten, unchanged, skipped. The three skipped pairs are the one with no source
    // word, the one whose sides are equal and the one with no second column.
    EXPECT_EQ(counts, (ImportCounts{2, 1, 1, 3}));
    ASSERT_EQ(r.entries.size(), 3u);
    // An overwrite keeps the entry's place and id but takes the new text, clears the learned flag
    // and gets a new time.
    EXPECT_EQ(r.entries[0].id, tokyoId);
    EXPECT_EQ(r.entries[0].to, QStringLiteral("TOKYO"));
    EXPECT_FALSE(r.entries[0].learned);
    // The first pair gets the import time of 1000 and the following two are a thousandth earlier
    // each: 1000, 999.999, 999.998. A list shown newest first therefore keeps the order of the
    // file.
    EXPECT_DOUBLE_EQ(r.entries[0].createdAt, 999.999);
    EXPECT_DOUBLE_EQ(r.entries[1].createdAt, 1000);
    EXPECT_DOUBLE_EQ(r.entries[2].createdAt, 999.998);
    EXPECT_FALSE(r.candidates);

    // The sentence about skipped rows appears only when there are some.
    EXPECT_EQ(importMessage({2, 1, 0, 0}), QStringLiteral("追加 2 件・上書き 1 件・変更なし 0 件"));
    EXPECT_EQ(importMessage({1, 0, 0, 2}), QStringLiteral("追加 1 件・上書き 0 件・変更なし 0 件\n"
                                                          "空欄の行や、元の言葉と表記が同じ行(2 件)は読み込みませんでした。"));
    EXPECT_EQ(importMessage({0, 0, 3, 1}), QStringLiteral("追加 0 件・上書き 0 件・変更なし 3 件\n"
                                                          "空欄の行や、元の言葉と表記が同じ行(1 件)は読み込みませんでした。"));
    // When no pair was usable the counts would say nothing helpful, so the message explains the
    // expected columns instead, even though four rows were skipped.
    EXPECT_EQ(importMessage({0, 0, 0, 4}),
              QStringLiteral("読み込める組がありませんでした。1列目に元の言葉、2列目に表記を入れてください。"));
}

// Keeps the last saved record and counts the saves, so tests can tell one save per import from one
// save per row. Saving here cannot fail.
class MemoryStore : public VocabularyStore {
public:
    VocabularySettings load() override { return record; }
    bool save(const VocabularySettings& r) override {
        record = r;
        ++saves;
        return true;
    }
    VocabularySettings record = defaultRecord();
    int saves = 0;
};

TEST(CsvImport, FilesThroughTheModel) {
    MemoryStore store;
    MacVocabulary vocabulary(store);
    vocabulary.upsertEntry(QStringLiteral("既存"), QStringLiteral("old"), false, 1);
    QSignalSpy changed(&vocabulary, &MacVocabulary::settingsChanged);
    QTemporaryDir temp;
    // Each call overwrites the same file. The QFile closes when the lambda returns, so the bytes
    // are written out before the import opens the path.
    auto file = [&](const QByteArray& bytes) {
        const QString path = temp.filePath(QStringLiteral("in.csv"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    };
    // Leaves out any save made while setting up, so that the counts below belong to the imports.
    store.saves = 0;
    EXPECT_EQ(importCSVFile(vocabulary, file(utf8("a,b\n既存,new\nc,d\n")), 50),
              QStringLiteral("追加 2 件・上書き 1 件・変更なし 0 件"));
    // Three pairs lead to one save and one signal: the import is stored as a whole.
    EXPECT_EQ(store.saves, 1);
    EXPECT_EQ(changed.count(), 1);
    // x,y is added. The row without a source word and the lone z are skipped and counted; the
    // empty line and the one with only commas are ignored without being counted.
    EXPECT_EQ(importCSVFile(vocabulary, file(utf8("x,y\n,Sorane\n\n,,\nz\n")), 60),
              QStringLiteral("追加 1 件・上書き 0 件・変更なし 0 件\n"
                             "空欄の行や、元の言葉と表記が同じ行(2 件)は読み込みませんでした。"));
    // Only a header: nothing to read, but the record is saved and observers hear of it.
    const VocabularySettings before = vocabulary.settings();
    EXPECT_EQ(importCSVFile(vocabulary, file(utf8("元の言葉,表記\r\n")), 70),
              QStringLiteral("読み込める組がありませんでした。1列目に元の言葉、2列目に表記を入れてください。"));
    EXPECT_EQ(vocabulary.settings(), before);
    EXPECT_EQ(store.saves, 3);
    EXPECT_EQ(changed.count(), 3);
    // A file that cannot be read stops before the model is touched, so the number of saves stays
    // at 3.
    EXPECT_EQ(importCSVFile(vocabulary, temp.filePath(QStringLiteral("absent.csv")), 80), unreadableFileMessage);
    EXPECT_EQ(store.saves, 3);

    // The exported file reads back as all unchanged, header dropped.
    const VocabularyCSVFile exported =
        VocabularyCSVFile::forEntries(vocabulary.settings().entries, QDateTime::currentDateTime());
    const auto pairs = readCSVPairs(exported.csvData());
    EXPECT_EQ(pairs.size(), vocabulary.settings().entries.size());
    // Works on a copy, so importing the export again leaves the model alone. Every pair must count
    // as unchanged.
    VocabularySettings copy = vocabulary.settings();
    EXPECT_EQ(copy.importPairs(pairs, 90), (ImportCounts{0, 0, static_cast<long>(pairs.size()), 0}));
}

TEST(CsvImport, RefusesLargeAndSpecialFilesBeforeReadingThem) {
    QTemporaryDir temp;
    // Sparse files: the size is what counts, and making them costs nothing.
    auto sized = [&](const QString& name, qint64 size) {
        const QString path = temp.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(size));
        return path;
    };
    // The limit itself is still allowed and one byte more is not. The result holds either the
    // bytes or the text to show, and an empty file counts as a successful read of no bytes.
    const auto atLimit = readImportFile(sized(QStringLiteral("limit.csv"), largestImportFileBytes));
    ASSERT_TRUE(std::holds_alternative<QByteArray>(atLimit));
    EXPECT_EQ(std::get<QByteArray>(atLimit).size(), largestImportFileBytes);
    EXPECT_EQ(readImportFile(sized(QStringLiteral("over.csv"), largestImportFileBytes + 1)),
              (std::variant<QByteArray, QString>(tooLargeFileMessage)));
    EXPECT_EQ(readImportFile(sized(QStringLiteral("empty.csv"), 0)), (std::variant<QByteArray, QString>(QByteArray())));

    // Endless and blocking sources are no CSV files: refused at once, without waiting or reading.
    const QString fifo = temp.filePath(QStringLiteral("pipe.csv"));
    // Opening a FIFO for reading normally waits for a writer. None exists here, so a plain open
    // would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const std::variant<QByteArray, QString> unreadable(unreadableFileMessage);
    for (const QString& path : {QStringLiteral("/dev/zero"), fifo, temp.path(), temp.filePath(QStringLiteral("absent"))})
        EXPECT_EQ(readImportFile(path), unreadable) << path.toStdString();
}

// Kernel files report size 0 and yield megabytes: the bytes read count, not the size shown.
TEST(CsvImport, AFileThatYieldsMoreThanItsSizeIsTooLarge) {
    const QString path = QStringLiteral("/proc/kallsyms");
    QFile probe(path);
    // Reading the probe shows whether this machine has such a file. Where the kernel file is
    // closed to the user or too short, the test is skipped, as it would prove nothing.
    if (!probe.open(QIODevice::ReadOnly) || QFileInfo(path).size() != 0 || probe.readAll().size() <= largestImportFileBytes)
        GTEST_SKIP() << "no kernel file of size 0 that yields more than the limit here";
    EXPECT_EQ(readImportFile(path), (std::variant<QByteArray, QString>(tooLargeFileMessage)));
}

TEST(CsvImport, ATooLargeFileChangesNothing) {
    MemoryStore store;
    MacVocabulary vocabulary(store);
    QSignalSpy changed(&vocabulary, &MacVocabulary::settingsChanged);
    QTemporaryDir temp;
    const QString path = temp.filePath(QStringLiteral("big.csv"));
    // Valid rows are repeated until the total just passes the limit, so size is the only reason to
    // refuse the file.
    QByteArray rows;
    while (rows.size() <= largestImportFileBytes) rows += "そらね,Sorane\r\n";
    writeFile(path, rows);
    EXPECT_EQ(importCSVFile(vocabulary, path, 10), tooLargeFileMessage);
    EXPECT_TRUE(vocabulary.settings().entries.empty());
    EXPECT_EQ(store.saves, 0);
    EXPECT_EQ(changed.count(), 0);
    // The text states the limit as 2 MB, so it has to be changed together with
    // largestImportFileBytes.
    EXPECT_EQ(tooLargeFileMessage,
              QStringLiteral("ファイルが大きすぎて読み込めませんでした。2 MB までの CSV のファイルを選んでください。"));
}

}  // namespace
}  // namespace sorane

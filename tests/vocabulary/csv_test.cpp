#include "vocabulary/mac_vocabulary.h"
#include "vocabulary/vocabulary_csv.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace sorane {
namespace {

QByteArray fixture(const char* name) {
    QFile f(QStringLiteral(SORANE_TEST_DATA_DIR "/") + QString::fromUtf8(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

QByteArray utf8(const char* text) { return QByteArray(text); }

std::vector<CSVPair> pairsOf(std::initializer_list<std::pair<const char*, const char*>> list) {
    std::vector<CSVPair> out;
    for (const auto& [a, b] : list) out.emplace_back(QString::fromUtf8(a), QString::fromUtf8(b));
    return out;
}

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
    const QDateTime lateUtc(QDate(2026, 12, 15), QTime(20, 0), QTimeZone::utc());
    EXPECT_EQ(exportFileName(QStringLiteral("辞書"), lateUtc, tokyo), QStringLiteral("Sorane_辞書_2026-12-16.csv"));
    EXPECT_EQ(exportFileName(QStringLiteral("辞書"), lateUtc, QTimeZone::utc()),
              QStringLiteral("Sorane_辞書_2026-12-15.csv"));

    std::vector<VocabularyEntry> entries = {
        {QUuid::createUuid(), QStringLiteral("古い"), QStringLiteral("old"), true, 1},
        {QUuid::createUuid(), QStringLiteral("そらね"), QStringLiteral("Sorane"), false, 5},
        {QUuid::createUuid(), QStringLiteral("同時,a"), QStringLiteral("same \"time\""), false, 1},
    };
    const VocabularyCSVFile file = VocabularyCSVFile::forEntries(entries, lateUtc, tokyo);
    EXPECT_EQ(file.fileName, QStringLiteral("Sorane_辞書_2026-12-16.csv"));
    EXPECT_EQ(file.csvData(), QByteArray("\xEF\xBB\xBF") + utf8("元の言葉,表記\r\n"
                                                                 "そらね,Sorane\r\n"
                                                                 "古い,old\r\n"
                                                                 "\"同時,a\",\"same \"\"time\"\"\"\r\n"));

    QTemporaryDir temp;
    const std::optional<QString> path = writeExportFile(file, temp.path() + QStringLiteral("/missing/parent"));
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, temp.path() + QStringLiteral("/missing/parent/vocabulary-export/Sorane_辞書_2026-12-16.csv"));
    QFile written(*path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), file.csvData());

    // A folder that cannot be made fails the export.
    QFile blocker(temp.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(writeExportFile(file, temp.filePath(QStringLiteral("blocker"))));
}

TEST(CsvRead, QuotingSeparatorsAndHeaders) {
    struct Case {
        const char* name;
        QByteArray bytes;
        std::vector<CSVPair> expected;
    };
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
        {"separator from first non-empty line", utf8("\u2028\na\tb\n"), pairsOf({{"a", "b"}})},
        {"cr only lines", utf8("a,b\rc,d"), pairsOf({{"a", "b"}, {"c", "d"}})},
        {"unterminated quote", utf8("\"a,b\nc"), pairsOf({{"a,b\nc", ""}})},
        {"empty", QByteArray(), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(readCSVPairs(c.bytes), c.expected) << c.name;
}

TEST(CsvRead, Encodings) {
    const auto utf = pairsOf({{"そらね", "Sorane"}, {"😀", "笑顔"}});
    EXPECT_EQ(readCSVPairs(fixture("vocabulary_utf8_bom.csv")), utf);
    EXPECT_EQ(readCSVPairs(fixture("vocabulary_utf16le_bom.csv")), utf);
    EXPECT_EQ(readCSVPairs(fixture("vocabulary_utf16be_bom.csv")), utf);
    EXPECT_EQ(readCSVPairs(fixture("vocabulary_shift_jis.csv")), pairsOf({{"そらね", "Sorane"}, {"東京", "トウキョウ"}}));
    EXPECT_EQ(readCSVPairs(fixture("vocabulary_cp932.csv")),
              pairsOf({{"そらね", "Sorane"}, {"丸1", "①"}, {"高橋", "髙橋"}, {"波", "～"}}));

    EXPECT_EQ(decodeCSVText(QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF" "a", 7)), QStringLiteral("\uFEFF" "a"));
    // Bytes valid in no listed encoding read as UTF-8 with U+FFFD.
    EXPECT_EQ(decodeCSVText(QByteArray("a\xFF\xFF,b", 5)), QStringLiteral("a\uFFFD\uFFFD,b"));
    // A UTF-16 mark on bytes that are not UTF-16 (odd length) falls through to the other encodings.
    EXPECT_FALSE(decodeCSVText(QByteArray("\xFF\xFE" "a", 3)).isEmpty());
}

TEST(CsvImport, CountsTimesAndMessages) {
    VocabularySettings r = defaultRecord();
    r.entries.push_back({QUuid::createUuid(), QStringLiteral("東京"), QStringLiteral("Tokyo"), true, 1});
    const QUuid tokyoId = r.entries[0].id;
    const ImportCounts counts =
        r.importPairs(pairsOf({{"そらね", "Sorane"}, {" 東京 ", "TOKYO"}, {"新しい", "new"}, {"", "x"},
                               {"そらね", "Sorane"}, {"同じ", "同じ"}, {"一列", ""}}),
                      1000);
    EXPECT_EQ(counts, (ImportCounts{2, 1, 1, 3}));
    ASSERT_EQ(r.entries.size(), 3u);
    EXPECT_EQ(r.entries[0].id, tokyoId);
    EXPECT_EQ(r.entries[0].to, QStringLiteral("TOKYO"));
    EXPECT_FALSE(r.entries[0].learned);
    EXPECT_DOUBLE_EQ(r.entries[0].createdAt, 999.999);
    EXPECT_DOUBLE_EQ(r.entries[1].createdAt, 1000);
    EXPECT_DOUBLE_EQ(r.entries[2].createdAt, 999.998);
    EXPECT_FALSE(r.candidates);

    EXPECT_EQ(importMessage({2, 1, 0, 0}), QStringLiteral("追加 2 件・上書き 1 件・変更なし 0 件"));
    EXPECT_EQ(importMessage({1, 0, 0, 2}), QStringLiteral("追加 1 件・上書き 0 件・変更なし 0 件\n"
                                                          "空欄の行や、元の言葉と表記が同じ行(2 件)は読み込みませんでした。"));
    EXPECT_EQ(importMessage({0, 0, 0, 4}),
              QStringLiteral("読み込める組がありませんでした。1列目に元の言葉、2列目に表記を入れてください。"));
}

class MemoryStore : public VocabularyStore {
public:
    VocabularySettings load() override { return record; }
    void save(const VocabularySettings& r) override {
        record = r;
        ++saves;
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
    auto file = [&](const QByteArray& bytes) {
        const QString path = temp.filePath(QStringLiteral("in.csv"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    };
    store.saves = 0;
    EXPECT_EQ(importCSVFile(vocabulary, file(utf8("a,b\n既存,new\nc,d\n")), 50),
              QStringLiteral("追加 2 件・上書き 1 件・変更なし 0 件"));
    EXPECT_EQ(store.saves, 1);
    EXPECT_EQ(changed.count(), 1);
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
    EXPECT_EQ(importCSVFile(vocabulary, temp.filePath(QStringLiteral("absent.csv")), 80), unreadableFileMessage);
    EXPECT_EQ(store.saves, 3);

    // The exported file reads back as all unchanged, header dropped.
    const VocabularyCSVFile exported =
        VocabularyCSVFile::forEntries(vocabulary.settings().entries, QDateTime::currentDateTime());
    const auto pairs = readCSVPairs(exported.csvData());
    EXPECT_EQ(pairs.size(), vocabulary.settings().entries.size());
    VocabularySettings copy = vocabulary.settings();
    EXPECT_EQ(copy.importPairs(pairs, 90), (ImportCounts{0, 0, static_cast<long>(pairs.size()), 0}));
}

}  // namespace
}  // namespace sorane

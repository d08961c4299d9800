/*
 * Drives the dictionary page model without a window and checks its rows, headers, messages and CSV
 * files. The fixture attaches the page to an application model made of fakes, whose vocabulary
 * holds the entries and candidates. Tests change that vocabulary through the page or directly,
 * then read the page's rows back by role name. The clock is a fake one that the tests move forward
 * where the order of entries matters.
 */
#include "home_fixture.h"
#include "ui/dictionary_page_model.h"
#include "vocabulary/vocabulary_csv.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace sorane;
using namespace sorane::testing;
using namespace std::chrono_literals;

namespace {

// Finds the role by name, so tests do not depend on role numbers. A name the model lacks yields
// role 0, Qt::DisplayRole, instead of an error. Values are read as strings, so a bool comes out as
// "true" or "false".
QStringList column(const QAbstractItemModel& rows, const char* name) {
    const int r = rows.roleNames().key(name);
    QStringList out;
    for (int i = 0; i < rows.rowCount(); ++i) out << rows.data(rows.index(i, 0), r).toString();
    return out;
}

class DictionaryPage : public HomeFixture {
protected:
    DictionaryPage() { page.setModel(&model()); }
    void add(const QString& from, const QString& to) {
        page.setNewFrom(from);
        page.setNewTo(to);
        page.addEntry();
    }
    // Flattens the rows so that one comparison covers their order, kind and words. An entry
    // becomes "e:そらね→Sorane" and a candidate starts with "c:"; other rows, such as noEntries, give
    // just their kind.
    QStringList pairs() {
        QStringList out;
        const QStringList kinds = column(*page.rows(), "kind");
        const QStringList from = column(*page.rows(), "from");
        const QStringList to = column(*page.rows(), "to");
        for (int i = 0; i < kinds.size(); ++i)
            out << (kinds[i] == QStringLiteral("entry") || kinds[i] == QStringLiteral("candidate")
                        ? kinds[i].left(1) + u':' + from[i] + QStringLiteral("→") + to[i]
                        : kinds[i]);
        return out;
    }
    // Destroyed before the base class's members, so the application model outlives the page that
    // was given its address.
    DictionaryPageModel page;
};

}  // namespace

TEST(DictionaryCanAdd, TrimmedNonEmptyAndCanonicallyDifferent) {
    // Hiragana そらね and katakana ソラネ are not canonically equivalent, so that pair passes, while
    // "Sorane" and " Sorane" become equal once trimmed and are refused.
    struct Case {
        const char* from;
        const char* to;
        bool expected;
    } cases[] = {
        {" そらね ", "Sorane", true},
        {"\u3000そらね\n", "Sorane", true},
        {"Sorane", " Sorane", false},
        {"", "Sorane", false},
        {"そらね", "  ", false},
        {"\u304c", "\u304b\u3099", false},  // が and か + combining mark are one text
        {"そらね", "ソラネ", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DictionaryPageModel::canAdd(QString::fromUtf8(c.from), QString::fromUtf8(c.to)), c.expected)
            << c.from << " / " << c.to;
}

// A trimmed pair is added and both fields empty; a refused add keeps them; an existing heard
// word is updated and moves to the top.
TEST_F(DictionaryPage, AddTrimsClearsAndUpserts) {
    // An empty dictionary still has one row, the placeholder, so a row count of zero is not the
    // sign of emptiness.
    EXPECT_EQ(pairs(), QStringList{QStringLiteral("noEntries")});
    EXPECT_FALSE(page.canExport());

    add(QStringLiteral(" そらね "), QStringLiteral("Sorane"));
    EXPECT_EQ(pairs(), QStringList{QStringLiteral("e:そらね→Sorane")});
    EXPECT_EQ(page.newFrom(), QString());
    EXPECT_EQ(page.newTo(), QString());
    EXPECT_TRUE(page.canExport());

    add(QStringLiteral("Sorane"), QStringLiteral(" Sorane"));
    EXPECT_EQ(page.newFrom(), QStringLiteral("Sorane")) << "a refused add keeps the fields";
    EXPECT_EQ(page.entryCount(), 1);

    // Rows are ordered by time, and a second between the adds spares the expected order from a
    // tie.
    fixture.clock.advance(1s);
    add(QStringLiteral("いぬ"), QStringLiteral("犬"));
    fixture.clock.advance(1s);
    add(QStringLiteral("ねこ"), QStringLiteral("猫"));
    EXPECT_EQ(pairs(), (QStringList{QStringLiteral("e:ねこ→猫"), QStringLiteral("e:いぬ→犬"), QStringLiteral("e:そらね→Sorane")}));
    fixture.clock.advance(1s);
    add(QStringLiteral("そらね"), QStringLiteral("SORANE"));
    EXPECT_EQ(pairs(), (QStringList{QStringLiteral("e:そらね→SORANE"), QStringLiteral("e:ねこ→猫"), QStringLiteral("e:いぬ→犬")}));
    // Four adds were accepted by now, but the second そらね replaced the first, which leaves three.
    EXPECT_EQ(page.entriesHeader(), QStringLiteral("登録した言葉 3 件"));
}

// Candidates show above the entries, newest first, and their section goes with the last one;
// an accepted candidate is not marked as learned, a learned entry of the stored record is.
TEST_F(DictionaryPage, CandidatesAcceptDismissAndLearnedMark) {
    // A copy of the whole record: edits to it reach the page only when setSettings assigns it
    // back.
    VocabularySettings record = model().vocabulary().settings();
    record.entries.push_back({QUuid::createUuid(), QStringLiteral("あめ"), QStringLiteral("雨"), true, 100});
    // The last value of each is its time: かき at 300 is listed before はし at 200, although it is
    // stored after it.
    record.candidates = std::vector<VocabularyEntry>{
        {QUuid::createUuid(), QStringLiteral("はし"), QStringLiteral("橋"), true, 200},
        {QUuid::createUuid(), QStringLiteral("かき"), QStringLiteral("柿"), true, 300},
    };
    model().vocabulary().setSettings(record);
    EXPECT_EQ(pairs(), (QStringList{QStringLiteral("c:かき→柿"), QStringLiteral("c:はし→橋"), QStringLiteral("candidatesFooter"),
                                    QStringLiteral("e:あめ→雨")}));
    EXPECT_EQ(page.candidatesHeader(), QStringLiteral("確認待ち 2 件"));
    EXPECT_EQ(column(*page.rows(), "learned").last(), QStringLiteral("true"));

    // The local record still holds both candidates after the store has dropped them, so their ids
    // can be read from it. The page takes ids without braces.
    page.acceptCandidate(record.candidates->at(1).id.toString(QUuid::WithoutBraces));
    page.dismissCandidate(record.candidates->at(0).id.toString(QUuid::WithoutBraces));
    EXPECT_EQ(pairs(), (QStringList{QStringLiteral("e:かき→柿"), QStringLiteral("e:あめ→雨")}));
    // かき was a candidate with the learned flag set, and accepting it clears the flag; あめ, stored
    // directly as an entry, keeps its own.
    EXPECT_EQ(column(*page.rows(), "learned"), (QStringList{"false", "true"}));
    EXPECT_EQ(page.candidateCount(), 0);

    page.removeEntry(column(*page.rows(), "entryId").first());
    EXPECT_EQ(pairs(), QStringList{QStringLiteral("e:あめ→雨")});
}

// Changes made elsewhere show at once: a learned candidate, the data erased.
TEST_F(DictionaryPage, ChangesElsewhereShowAtOnce) {
    add(QStringLiteral("そらね"), QStringLiteral("Sorane"));
    // Goes past the page straight to the vocabulary. No event loop runs before the checks, so the
    // page has to update synchronously, here and after the erase below.
    model().vocabulary().addCandidates({{QStringLiteral("はし"), QStringLiteral("橋")}}, referenceSeconds(fixture.clock.now()));
    EXPECT_EQ(page.candidateCount(), 1);
    EXPECT_EQ(pairs().first(), QStringLiteral("c:はし→橋"));
    model().eraseAllData();
    EXPECT_EQ(pairs(), QStringList{QStringLiteral("noEntries")});
    EXPECT_EQ(page.candidateCount(), 0);
}

// The filler switch writes the whole record, and follows a record assigned elsewhere.
TEST_F(DictionaryPage, FillerSwitch) {
    EXPECT_TRUE(page.removeFillers());
    QSignalSpy changes(&page, &DictionaryPageModel::removeFillersChanged);
    page.setRemoveFillers(false);
    EXPECT_FALSE(model().vocabulary().settings().removeFillers);
    EXPECT_FALSE(page.removeFillers());
    // Assigning the value it already has is no change, so the spy stays at one signal.
    page.setRemoveFillers(false);
    EXPECT_EQ(changes.count(), 1);
}

// Export writes the entries newest first under the suggested name; a folder that cannot be
// written says so, and nothing else changes.
TEST_F(DictionaryPage, ExportWritesOrSaysItFailed) {
    add(QStringLiteral("いぬ"), QStringLiteral("犬"));
    fixture.clock.advance(1s);
    add(QStringLiteral("ねこ"), QStringLiteral("猫"));
    // The clock stands at 10:00 in Tokyo, which is 01:00 UTC, so in a zone well to the west the
    // date is still the 3rd. The pattern allows a day on either side.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Sorane_辞書_2026-03-0[345]\\.csv$")).match(page.exportFileName()).hasMatch())
        << page.exportFileName().toStdString();

    const QString path = folder.filePath(page.exportFileName());
    EXPECT_TRUE(page.exportTo(QUrl::fromLocalFile(path)));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file opens with the UTF-8 byte order mark and a header row, and its lines end in CRLF.
    EXPECT_EQ(file.readAll(), QByteArray("\xEF\xBB\xBF") + "元の言葉,表記\r\nねこ,猫\r\nいぬ,犬\r\n");
    EXPECT_FALSE(page.exportMessageShown());

    QDir(folder.path()).mkdir(QStringLiteral("locked"));
    QFile::setPermissions(folder.filePath(QStringLiteral("locked")), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // Root ignores permission bits and could write into the locked folder. In that case
    // /proc/version stands in, which refuses writing even to root.
    const bool asRoot = QFileInfo(folder.filePath(QStringLiteral("locked"))).isWritable();
    for (const QString& target : {folder.filePath(QStringLiteral("missing/dir/x.csv")),
                                  asRoot ? QStringLiteral("/proc/version") : folder.filePath(QStringLiteral("locked/x.csv"))}) {
        EXPECT_FALSE(page.exportTo(QUrl::fromLocalFile(target))) << target.toStdString();
        EXPECT_TRUE(page.exportMessageShown());
        EXPECT_FALSE(page.exportMessage().isEmpty());
        // Clears the message so that the next round sees only the one from its own failure.
        page.dismissExportMessage();
        EXPECT_FALSE(page.exportMessageShown());
    }
    EXPECT_EQ(page.entryCount(), 2);
}

// Import: the message of the landed import, cleared by dismissing; the same file again gives a
// new message. Files that are not CSV or cannot be read say so and change nothing.
TEST_F(DictionaryPage, ImportMessagesAndBadFiles) {
    const QString csv = folder.filePath(QStringLiteral("words.csv"));
    QFile out(csv);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // Plain LF line ends and no byte order mark, unlike an exported file, are accepted too. The
    // header row is not taken as a word: three lines give two entries.
    out.write("元の言葉,表記\nそらね,Sorane\nいぬ,犬\n");
    out.close();

    QSignalSpy shown(&page, &DictionaryPageModel::importMessageChanged);
    page.importFrom(QUrl::fromLocalFile(csv));
    ASSERT_TRUE(page.importMessageShown());
    const QString first = page.importMessage();
    EXPECT_EQ(first, importMessage({2, 0, 0, 0}));
    EXPECT_EQ(page.entryCount(), 2);
    page.dismissImportMessage();
    EXPECT_FALSE(page.importMessageShown());
    page.importFrom(QUrl::fromLocalFile(csv));
    EXPECT_TRUE(page.importMessageShown());
    // Both words are already there with the same spelling, so the 2 moves from the first count to
    // the third.
    EXPECT_EQ(page.importMessage(), importMessage({0, 0, 2, 0}));
    // The three changes are the first import, its dismissal and the second import.
    EXPECT_EQ(shown.count(), 3);
    page.dismissImportMessage();

    const QString binary = folder.filePath(QStringLiteral("picture.png"));
    QFile png(binary);
    ASSERT_TRUE(png.open(QIODevice::WriteOnly));
    // The length is given because the literal contains null bytes, where a constructor without it
    // would stop.
    png.write(QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    png.close();
    // A binary file, a missing one, a folder, and a device that never ends, so the import must
    // give up without reading to the end.
    for (const QString& path : {binary, folder.filePath(QStringLiteral("gone.csv")), folder.path(), QStringLiteral("/dev/zero")}) {
        page.importFrom(QUrl::fromLocalFile(path));
        EXPECT_TRUE(page.importMessageShown()) << path.toStdString();
        EXPECT_FALSE(page.importMessage().isEmpty());
        page.dismissImportMessage();
    }
    EXPECT_EQ(page.entryCount(), 2) << "nothing lost";
}


/*
 * Works the dictionary page through the home window, with key presses and clicks, and reads the
 * result from items found by their object names. Tests open the dictionary section, take the page
 * model from the window and act on either, so both directions between view and model are covered.
 * After keyboard input or a direct call on the model they call settle() before reading the items.
 * Stored data is checked through the application model.
 */
#include "window_fixture.h"
#include "ui/dictionary_page_model.h"
#include "vocabulary/vocabulary_csv.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace sorane;
using namespace sorane::testing;
using namespace std::chrono_literals;

namespace {

// Kana have no Qt key code of their own, so the event carries the character as its text. It goes
// one QChar at a time, so a character outside the basic plane would arrive as two halves.
void typeText(QWindow* window, const QString& text) {
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Press, window, Qt::Key_unknown, QString(c), {});
        QTest::sendKeyEvent(QTest::Release, window, Qt::Key_unknown, QString(c), {});
    }
}

class DictionaryWindowTest : public WindowFixture {
protected:
    // The cast gives null for an object of another type, so tests that use the result assert it
    // first.
    DictionaryPageModel* openDictionary() {
        openHome();
        select(HomeSection::dictionary);
        return qobject_cast<DictionaryPageModel*>(find(QStringLiteral("dictionaryPageModel")));
    }
    // Replaces the field's content: selecting all and pressing Backspace removes what an earlier
    // round left, and an empty text leaves the field empty. The focus stays in this field
    // afterwards. A failed assertion here ends only this helper, not the calling test.
    void fill(const char* name, const QString& text) {
        auto* field = qobject_cast<QQuickItem*>(shownOne(QString::fromLatin1(name)));
        ASSERT_TRUE(field) << name;
        field->forceActiveFocus();
        // Called by name, because QQuickItem itself has no selectAll.
        QMetaObject::invokeMethod(field, "selectAll");
        QTest::keyClick(window(), Qt::Key_Backspace);
        typeText(window(), text);
        settle();
    }
    // Reads the words from the rows on show, not from the model, so it also covers what the view
    // binds to.
    QStringList rowPairs() {
        QStringList out;
        for (QObject* row : shownAll(QStringLiteral("dictionaryRow_entry")))
            out << row->property("from").toString() + QStringLiteral("→") + row->property("to").toString();
        return out;
    }
};

}  // namespace

// Typing and Return: a trimmed pair is added and both fields empty; equal words after trimming
// or an empty field keep the button disabled and Return does nothing.
TEST_F(DictionaryWindowTest, AddRowWithTheKeyboard) {
    DictionaryPageModel* page = openDictionary();
    ASSERT_TRUE(page);
    EXPECT_EQ(textOf(QStringLiteral("noEntriesText")), QStringLiteral("辞書はまだありません"));
    EXPECT_FALSE(shownOne(QStringLiteral("exportButton"))->property("enabled").toBool());
    EXPECT_EQ(textOf(QStringLiteral("csvFooter")), QStringLiteral("辞書はこのパソコンのアプリの設定に保存されます。"));
    screenshot(QStringLiteral("dictionary-empty"));

    struct Refused {
        const char* from;
        const char* to;
    } refused[] = {{"Sorane", " Sorane"}, {"", "Sorane"}, {"そらね", "   "}};
    for (const Refused& c : refused) {
        fill("newFromField", QString::fromUtf8(c.from));
        fill("newToField", QString::fromUtf8(c.to));
        EXPECT_FALSE(shownOne(QStringLiteral("addButton"))->property("enabled").toBool()) << c.from << "/" << c.to;
        // The field filled last still has the focus, so Return is pressed in newToField.
        QTest::keyClick(window(), Qt::Key_Return);
        settle();
        EXPECT_EQ(page->entryCount(), 0);
        // Compared with the text as typed, blanks included: refusing an add does not trim the
        // field either.
        EXPECT_EQ(textOf(QStringLiteral("newToField")), QString::fromUtf8(c.to)) << "a refused add keeps the fields";
    }

    fill("newFromField", QStringLiteral(" そらね "));
    fill("newToField", QStringLiteral("Sorane"));
    EXPECT_TRUE(shownOne(QStringLiteral("addButton"))->property("enabled").toBool());
    QTest::keyClick(window(), Qt::Key_Return);
    settle();
    // The blanks typed around そらね are gone from the row.
    EXPECT_EQ(rowPairs(), QStringList{QStringLiteral("そらね→Sorane")});
    EXPECT_EQ(textOf(QStringLiteral("newFromField")), QString());
    EXPECT_EQ(textOf(QStringLiteral("newToField")), QString());
    EXPECT_TRUE(shownOne(QStringLiteral("exportButton"))->property("enabled").toBool());
    // A pair typed by hand carries no learned label.
    EXPECT_EQ(shownOne(QStringLiteral("rowLearned")), nullptr);
}

// Candidates: their section with its count while there is one; a learned entry of the stored
// record wears "自動で覚えた", an accepted candidate does not.
TEST_F(DictionaryWindowTest, CandidatesAndTheLearnedLabel) {
    VocabularySettings record = model().vocabulary().settings();
    record.entries.push_back({QUuid::createUuid(), QStringLiteral("あめ"), QStringLiteral("雨"), true, 100});
    // Must come before addCandidates: it assigns the whole record, and this copy, taken earlier,
    // would wipe out the candidates.
    model().vocabulary().setSettings(record);
    model().vocabulary().addCandidates({{QStringLiteral("はし"), QStringLiteral("橋")}, {QStringLiteral("かき"), QStringLiteral("柿")}},
                                       referenceSeconds(fixture.clock.now()));
    openDictionary();
    // A function, not a stored list, because the sections change with the clicks below.
    auto sectionTitles = [&] {
        QStringList out;
        for (QObject* o : shownAll(QStringLiteral("dictionarySectionTitle"))) out << o->property("text").toString();
        return out;
    };
    EXPECT_EQ(sectionTitles(), (QStringList{QStringLiteral("確認待ち 2 件"), QStringLiteral("登録した言葉 1 件")}));
    EXPECT_EQ(shownAll(QStringLiteral("rowLearned")).size(), 1u);
    EXPECT_TRUE(shownOne(QStringLiteral("candidatesFooterText")));
    screenshot(QStringLiteral("dictionary-candidates"));

    click(shownAll(QStringLiteral("acceptButton"))[0]);
    // The buttons are looked up again after the accept, whose row has left the candidates, so
    // index 0 is now the other candidate. The test does not depend on which of the two came first.
    click(shownAll(QStringLiteral("dismissButton"))[0]);
    // One stored entry and the accepted candidate make 2; the dismissed one adds nothing.
    EXPECT_EQ(sectionTitles(), QStringList{QStringLiteral("登録した言葉 2 件")});
    EXPECT_EQ(shownAll(QStringLiteral("rowLearned")).size(), 1u) << "the accepted candidate is not marked";
    EXPECT_EQ(shownOne(QStringLiteral("candidatesFooterText")), nullptr);

    // Whichever of the two entries this deletes, one must remain in the stored record.
    click(shownAll(QStringLiteral("deleteEntryButton"))[0]);
    EXPECT_EQ(model().vocabulary().settings().entries.size(), 1u);
}

// The import alert shows the message, OK dismisses and clears it; importing again shows a new
// one. An export the folder refuses shows its own alert.
TEST_F(DictionaryWindowTest, ImportAndExportAlerts) {
    DictionaryPageModel* page = openDictionary();
    ASSERT_TRUE(page);
    const QString csv = folder.filePath(QStringLiteral("words.csv"));
    QFile out(csv);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // One word and no header row, which the import accepts as well.
    out.write("そらね,Sorane\n");
    out.close();

    // The second round shows that the alert opens again after being dismissed. By then the word is
    // already in the dictionary, so the message is compared with the page's own and not with a
    // fixed text.
    for (int round = 0; round < 2; ++round) {
        page->importFrom(QUrl::fromLocalFile(csv));
        settle();
        QObject* alert = find(QStringLiteral("importAlert"));
        ASSERT_TRUE(alert);
        EXPECT_TRUE(alert->property("visible").toBool()) << round;
        EXPECT_EQ(alert->property("title").toString(), QStringLiteral("辞書のインポート"));
        EXPECT_EQ(textOf(QStringLiteral("alertMessage")), page->importMessage());
        if (round == 0) screenshot(QStringLiteral("dictionary-import-alert"));
        click(QStringLiteral("alertOk"));
        // OK has to do both: clear the message in the model and hide the alert.
        EXPECT_FALSE(page->importMessageShown());
        EXPECT_FALSE(alert->property("visible").toBool());
    }

    // Esc dismisses too.
    page->importFrom(QUrl::fromLocalFile(folder.filePath(QStringLiteral("missing.csv"))));
    settle();
    EXPECT_EQ(textOf(QStringLiteral("alertMessage")), unreadableFileMessage);
    QTest::keyClick(window(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(page->importMessageShown());

    // The folder does not exist, so the write fails. The call goes to the model directly, without
    // the save dialog, and the alert must follow from the model's state.
    EXPECT_FALSE(page->exportTo(QUrl::fromLocalFile(folder.filePath(QStringLiteral("no/such/folder/x.csv")))));
    settle();
    QObject* exportAlert = find(QStringLiteral("exportAlert"));
    ASSERT_TRUE(exportAlert);
    EXPECT_TRUE(exportAlert->property("visible").toBool());
    EXPECT_EQ(exportAlert->property("title").toString(), QStringLiteral("辞書のエクスポート"));
    screenshot(QStringLiteral("dictionary-export-failed"));
    click(QStringLiteral("alertOk"));
    EXPECT_FALSE(page->exportMessageShown());
}

// The export button opens the save dialog with the suggested name.
TEST_F(DictionaryWindowTest, ExportButtonOpensTheSaveDialog) {
    DictionaryPageModel* page = openDictionary();
    ASSERT_TRUE(page);
    // The pair is added through the model, as typing is tested elsewhere. One entry is needed
    // because the export button is disabled while the dictionary is empty.
    page->setNewFrom(QStringLiteral("そらね"));
    page->setNewTo(QStringLiteral("Sorane"));
    page->addEntry();
    settle();
    click(QStringLiteral("exportButton"));
    QObject* dialog = find(QStringLiteral("exportDialog"));
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->property("visible").toBool());
    // Only the file name is compared, since the folder that the dialog proposes can differ between
    // machines.
    EXPECT_EQ(dialog->property("selectedFile").toUrl().fileName(), page->exportFileName());
    // Closes the dialog as cancelling would, so no file is chosen.
    QMetaObject::invokeMethod(dialog, "reject");
    settle();
    EXPECT_FALSE(dialog->property("visible").toBool());
}

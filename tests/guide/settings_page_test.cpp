/*
 * Drives the settings page through a real QML window and compares what it shows with the model and
 * the fakes behind it. A test first puts starting values in the fixture's fakes, then calls
 * make(), then opens the window; later changes to a fake reach the page through a refresh, a click
 * or the page being shown. Checks run both ways: controls must write the settings, and changed
 * settings must come back to the controls. Work that takes time is awaited with settle() and moved
 * on by the test clock. QML warnings gathered during a test make it fail at teardown.
 */
#include "guide/qml_warnings.h"
#include "guide/window_fixture.h"
#include "history/history_file.h"
#include "ui/guide_content.h"
#include "ui/settings_view_model.h"

#include <QQmlComponent>
#include <QSignalSpy>

namespace sorane {
namespace {

using namespace testing;

// The test tables hold plain char pointers, which QStringLiteral can't take, so Japanese text is
// decoded here from UTF-8 at run time.
QString text(const char* utf8) { return QString::fromUtf8(utf8); }

class SettingsPageTest : public ::testing::Test {
protected:
    WindowFixture f;
    // Declared after the fixture, so it is built after it and destroyed before it. The message
    // handler is therefore in place before a test body runs, and is put back before the fixture is
    // torn down.
    QmlWarnings warnings;

    // Runs while both members are still alive. A test whose own checks all pass still fails here
    // if a message naming a .qml line, or one of the qt.qml categories, came in above info level;
    // the collected lines are printed as the reason.
    void TearDown() override { EXPECT_TRUE(warnings.lines().isEmpty()) << warnings.lines().join('\n').toStdString(); }

    // Opens the window and leaves its view model in view, which stays null when no window comes
    // up. The checks are EXPECT because ASSERT can't be used in a function that returns a value;
    // that is why callers assert the returned window themselves before they use it.
    QQuickWindow* openSettings() {
        QQuickWindow* window = f.open(QStringLiteral("settings"));
        EXPECT_TRUE(window);
        if (window) view = qobject_cast<SettingsViewModel*>(find(window, QStringLiteral("settingsView")));
        EXPECT_TRUE(view);
        return window;
    }
    QStringList texts(QQuickWindow* window) { return visibleTexts(item(window, QStringLiteral("settingsForm"))); }
    QString textOf(QQuickWindow* window, const char* name) {
        QQuickItem* i = item(window, QString::fromLatin1(name));
        return i ? i->property("text").toString() : QStringLiteral("<none>");
    }

    SettingsViewModel* view = nullptr;
};

TEST_F(SettingsPageTest, SixSectionsInOrderWithTheirTexts) {
    f.make();
    QQuickWindow* window = openSettings();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->title(), QStringLiteral("Sorane の設定"));
    QQuickItem* form = item(window, QStringLiteral("settingsForm"));
    std::vector<QString> headers;
    for (QQuickItem* header : findAll(form, QStringLiteral("sectionHeader"))) headers.push_back(header->property("text").toString());
    // Comparing whole vectors checks the order and the number of sections as well as their names;
    // an extra or moved header fails.
    EXPECT_EQ(headers, (std::vector<QString>{text("キー"), text("言語"), text("動作"), text("辞書"), text("許可"), text("データの扱い")}));
    // Taken once and used for both loops below. The first asks the list for an exact entry, so a
    // label with one character more or less counts as missing. The second searches inside each
    // string, so a banned word is found in the middle of a sentence too.
    const QStringList shownTexts = texts(window);
    for (const char* expected :
         {"使うキー", "押し方",
          "キーを単独で短く押したときだけ動きます。Ctrl+C のようにほかのキーと一緒に押したときは動きません。聞いている間に Esc を押すと取り消します。",
          "話す言語", "音声モデル", "聞き始めと終わりに音を鳴らす", "話している間、画面の下に波線を出す", "ログイン時に起動する",
          "登録した言葉", "0 件", "辞書を開く",
          "言葉の追加・フィラーの削除・CSV のインポートとエクスポートは、ホームの「辞書」で行います。", "マイク",
          "アクセシビリティ(キーの検知と文字の入力)", "許可済み",
          "話した声は、このパソコンの中で文字にします。文字はクリップボードを通していまの入力欄に入れ、0.5秒後にクリップボードを元の中身に戻します。",
          "入れた文字が入力欄で修正されたかを確認するため、入れた直後の入力欄の文字を読み取ります。辞書、確認待ちの言葉、最後に入れた文の控え、音声入力の履歴(修正後の文を含む)は、このパソコンの中に保存されます。アプリを削除してもこのパソコンに残るので、不要になったら下のボタンで削除してください。",
          "このパソコンのデータを削除…"})
        EXPECT_TRUE(shownTexts.contains(text(expected))) << expected;
    for (const QString& t : shownTexts)
        for (const char* noun : {"Mac", "⌘", "Finder", "メニューバー"}) EXPECT_FALSE(t.contains(text(noun))) << t.toStdString();
    // The pickers list their cases in order, by their names.
    EXPECT_EQ(view->keyNames(), (QStringList{text("右の Super"), text("右の Alt"), text("右の Ctrl"), text("右の ⇧ Shift"), text("fn キー")}));
    EXPECT_EQ(view->modeNames(), (QStringList{text("1回押して始め、もう1回で止める"), text("押している間だけ聞く")}));
    EXPECT_EQ(view->languageNames(),
              (QStringList{text("日本語"), text("英語"), text("中国語(簡体字)"), text("韓国語"), text("スペイン語")}));
    // This test stores no key, so the picker stands on the default. Counting the names above from
    // 0, index 2 is the right Ctrl key.
    EXPECT_EQ(item(window, QStringLiteral("keyPickerBox"))->property("currentIndex").toInt(), 2);
}

// The fn row shows only while the fn key's own action gets in the way.
TEST_F(SettingsPageTest, FnRowComesAndGoesWithTheConflict) {
    // Both values are set before make(), so the model starts with the fn key chosen and a desktop
    // action that conflicts with it. Either one alone isn't enough for the row: further down,
    // another key hides it, and so does a stored 0.
    f.defaults.setString(QStringLiteral("key"), QStringLiteral("fn"));
    f.fnKey->stored = QVariant(2);
    f.make();
    QQuickWindow* window = openSettings();
    ASSERT_TRUE(window);
    ASSERT_TRUE(shown(item(window, QStringLiteral("fnRow"))));
    EXPECT_EQ(textOf(window, "fnUsageText"), text("いまは「絵文字と記号を表示」"));
    EXPECT_TRUE(texts(window).contains(text("開いた画面の「🌐キーを押して」を「何もしない」にしてください。")));
    ASSERT_TRUE(click(item(window, QStringLiteral("keyboardSettingsButton"))));
    // Comparing the whole list also proves that one click opened one pane, and that opening the
    // window had opened none.
    EXPECT_EQ(f.settingsTool->opened, QStringList{AppModel::keyboardPaneAddress});
    EXPECT_FALSE(shown(item(window, QStringLiteral("keyboardPaneFailure"))));
    // A desktop the settings tool does not know: the window says what to open instead.
    f.settingsTool->opens = false;
    ASSERT_TRUE(click(item(window, QStringLiteral("keyboardSettingsButton"))));
    ASSERT_TRUE(settle([&] { return shown(item(window, QStringLiteral("keyboardPaneFailure"))); }));
    EXPECT_EQ(textOf(window, "keyboardPaneFailure"), settingsPaneFallbackText(AppModel::keyboardPaneAddress));
    // The two failure texts are separate: a keyboard pane that can't be opened must not make the
    // permission rows report a failure.
    EXPECT_FALSE(shown(item(window, QStringLiteral("permissionPaneFailure"))));
    f.settingsTool->opens = true;

    // Choosing the right Super key in the picker removes the row at once.
    QQuickItem* picker = item(window, QStringLiteral("keyPickerBox"));
    // Emitting the signal stands in for a user's choice without opening the popup. It doesn't move
    // currentIndex by itself, so the index going from 4 (fn) to 0 below shows that the picker
    // follows the stored key.
    ASSERT_TRUE(QMetaObject::invokeMethod(picker, "activated", Q_ARG(int, 0)));
    EXPECT_EQ(f.model->settings().key(), TriggerKey::rightCommand);
    EXPECT_FALSE(shown(item(window, QStringLiteral("fnRow"))));
    EXPECT_EQ(picker->property("currentIndex").toInt(), 0);

    // The desktop's setting changes too: the row follows the next refresh.
    f.model->settings().setKey(TriggerKey::fn);
    // The fake still holds 2 here, so going back to fn is enough to bring the row back without a
    // refresh.
    EXPECT_TRUE(shown(item(window, QStringLiteral("fnRow"))));
    f.fnKey->stored = QVariant(0);
    f.model->refresh();
    EXPECT_FALSE(shown(item(window, QStringLiteral("fnRow"))));
}

TEST_F(SettingsPageTest, SpeechModelRowButtonPerState) {
    f.make();
    QQuickWindow* window = openSettings();
    ASSERT_TRUE(window);
    const auto fetchShown = [&] { return shown(item(window, QStringLiteral("fetchModelButton"))); };
    // A model that has not been checked yet is checking: "取得" is offered.
    EXPECT_EQ(textOf(window, "modelStateText"), text("確認しています"));
    EXPECT_TRUE(fetchShown());

    f.engine->installed = false;
    // One outcome for each attempt, in order: the first fails with this message, which the row
    // shows in brackets, and the second has no error and succeeds.
    f.engine->outcomes = {QStringLiteral("つながりません"), std::nullopt};
    ASSERT_TRUE(click(item(window, QStringLiteral("fetchModelButton"))));
    ASSERT_TRUE(settle([&] { return f.model->modelState() == ModelState::installing(); }));
    EXPECT_EQ(textOf(window, "modelStateText"), text("取得しています…"));
    EXPECT_FALSE(fetchShown());
    // The installing state is checked while the test clock stands still, so it can't slip by
    // unseen. Moving the clock lets the attempt end; advancing before the wait above could come
    // too early for the attempt.
    f.clock.advance(10s);
    ASSERT_TRUE(settle([&] { return f.model->modelState().kind() == ModelState::Case::failed; }));
    EXPECT_EQ(textOf(window, "modelStateText"), text("取得できませんでした(つながりません)"));
    EXPECT_TRUE(fetchShown()) << "another attempt";
    EXPECT_TRUE(window->grabWindow().save(screenshotPath(QStringLiteral("settings-model-failed"))));

    ASSERT_TRUE(click(item(window, QStringLiteral("fetchModelButton"))));
    ASSERT_TRUE(settle([&] { return f.model->modelState() == ModelState::installing(); }));
    f.clock.advance(10s);
    ASSERT_TRUE(settle([&] { return f.model->modelState() == ModelState::installed(); }));
    EXPECT_EQ(textOf(window, "modelStateText"), text("取得済み"));
    EXPECT_FALSE(fetchShown());
    // Two attempts were made but one locale is listed, so the failed one must leave no entry.
    EXPECT_EQ(f.engine->installedLocales, QStringList{QStringLiteral("ja-XX")});
}

// A language change while the page is shown checks that language's model; one check for both pages.
TEST_F(SettingsPageTest, ChangingTheLanguageChecksItsModel) {
    f.make();
    QQuickWindow* window = openSettings();
    ASSERT_TRUE(window);
    // Cleared only after the page is open, so that it is the language change that finds a model
    // missing. The download then starts without a press of the fetch button.
    f.engine->installed = false;
    QQuickItem* picker = item(window, QStringLiteral("languagePickerBox"));
    // Index 1 is English in the list of languages, which starts with Japanese at 0.
    ASSERT_TRUE(QMetaObject::invokeMethod(picker, "activated", Q_ARG(int, 1)));
    EXPECT_EQ(f.model->settings().language(), InputLanguage::en);
    ASSERT_TRUE(settle([&] { return f.model->modelState() == ModelState::installing(); }));
    EXPECT_EQ(textOf(window, "modelStateText"), text("取得しています…"));
    f.clock.advance(10s);
    ASSERT_TRUE(settle([&] { return f.model->modelState() == ModelState::installed(); }));
    EXPECT_EQ(f.engine->installedLocales, QStringList{QStringLiteral("en-XX")});

    // Hidden, the page leaves the model alone.
    window->close();
    // The view learns of the close a little later. Changing the language before shown() is false
    // would still count as a change on a visible page and start a check.
    ASSERT_TRUE(settle([&] { return !view->shown(); }));
    f.engine->installed = false;
    f.model->settings().setLanguage(InputLanguage::ko);
    // Delivers whatever the language change has queued. Without it, the unchanged state below
    // could just mean that a check had not started yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.model->modelState(), ModelState::installed());
}

TEST_F(SettingsPageTest, MicrophoneAndAccessibilityRows) {
    // One row per microphone state. The instruction and the status row exclude each other, so
    // state and button are compared only where instruction is false. The same window serves all
    // four cases, which makes the row change in place instead of being built afresh.
    struct Case {
        MicAuthorization mic;
        bool instruction;
        const char* state;  // "" while the instruction shows
        bool button;
    } cases[] = {
        {MicAuthorization::notDetermined, true, "", false},
        {MicAuthorization::denied, false, "未許可", true},
        {MicAuthorization::restricted, false, "未許可", true},
        {MicAuthorization::authorized, false, "許可済み", false},
    };
    f.accessibility->trusted = false;
    f.make();
    QQuickWindow* window = openSettings();
    ASSERT_TRUE(window);
    QQuickItem* microphone = item(window, QStringLiteral("microphoneStatus"));
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mic));
        f.audio->status = c.mic;
        f.model->refresh();
        EXPECT_EQ(shown(item(window, QStringLiteral("microphoneInstruction"))), c.instruction);
        EXPECT_EQ(shown(microphone), !c.instruction);
        if (!c.instruction) {
            // Looked up inside the microphone row, because the accessibility row uses the same
            // object names for its own state and button.
            EXPECT_EQ(findAll(microphone, QStringLiteral("permissionState"))[0]->property("text").toString(), text(c.state));
            QQuickItem* button = findAll(microphone, QStringLiteral("permissionButton"))[0];
            EXPECT_EQ(shown(button), c.button);
            if (c.button) {
                EXPECT_EQ(button->property("text").toString(), text("システム設定を開く"));
                ASSERT_TRUE(click(button));
                // The denied and restricted cases both click, so the list grows and only its last
                // entry belongs to this case.
                EXPECT_EQ(f.settingsTool->opened.last(), AppModel::microphonePaneAddress);
            }
        } else {
            EXPECT_EQ(textOf(window, "microphoneInstruction"), text("表示された確認で「許可」を押してください"));
        }
    }
    QQuickItem* accessibility = item(window, QStringLiteral("accessibilityStatus"));
    EXPECT_EQ(findAll(accessibility, QStringLiteral("permissionState"))[0]->property("text").toString(), text("未許可"));
    ASSERT_TRUE(click(findAll(accessibility, QStringLiteral("permissionButton"))[0]));
    // Exactly one prompt: the click asks for the permission, and opening or refreshing the page
    // without it has not asked already.
    EXPECT_EQ(f.accessibility->prompts, 1);
    // Granted in the desktop's settings: the row turns at the next refresh.
    f.accessibility->trusted = true;
    f.model->refresh();
    EXPECT_EQ(findAll(accessibility, QStringLiteral("permissionState"))[0]->property("text").toString(), text("許可済み"));
    EXPECT_FALSE(shown(findAll(accessibility, QStringLiteral("permissionButton"))[0]));
}

TEST_F(SettingsPageTest, ShowingThePageRereadsTheDesktop) {
    f.make();
    // Changed after make(), so the model still holds what it read before; the check two lines down
    // confirms that. Only opening the window comes between the old value and the new one, so
    // showing the page must be what rereads it.
    f.loginItem->enabled = true;
    f.audio->status = MicAuthorization::denied;
    EXPECT_FALSE(f.model->launchAtLogin());
    QQuickWindow* window = openSettings();
    ASSERT_TRUE(window);
    EXPECT_TRUE(f.model->launchAtLogin());
    EXPECT_EQ(f.model->micStatus(), MicAuthorization::denied);
    EXPECT_TRUE(item(window, QStringLiteral("launchAtLoginSwitch"))->property("checked").toBool());
}

// The login switch shows the real state: a change the desktop refuses springs back.
TEST_F(SettingsPageTest, LoginSwitchFallsBackWhenTheChangeFails) {
    f.make();
    QQuickWindow* window = openSettings();
    ASSERT_TRUE(window);
    QQuickItem* toggle = item(window, QStringLiteral("launchAtLoginSwitch"));
    ASSERT_TRUE(shown(toggle));
    // toggle() flips the switch but doesn't emit toggled, which Qt keeps for a user's own action.
    // The test emits it second, so that the page's handler runs with the switch already in its new
    // position, as after a click.
    ASSERT_TRUE(QMetaObject::invokeMethod(toggle, "toggle"));
    ASSERT_TRUE(QMetaObject::invokeMethod(toggle, "toggled"));
    EXPECT_TRUE(f.loginItem->enabled);
    EXPECT_TRUE(toggle->property("checked").toBool());

    // From here the change is refused. The switch goes from on to off, the login item stays
    // enabled, and the switch must return to on; the reason given here ends up after the colon in
    // the error text.
    f.loginItem->failure = QStringLiteral("自動起動のフォルダに書き込めません");
    ASSERT_TRUE(QMetaObject::invokeMethod(toggle, "toggle"));
    ASSERT_TRUE(QMetaObject::invokeMethod(toggle, "toggled"));
    EXPECT_TRUE(f.loginItem->enabled);
    EXPECT_TRUE(toggle->property("checked").toBool()) << "back to the real state";
    EXPECT_EQ(f.model->controller().lastError(), text("ログイン時の起動を変えられません: 自動起動のフォルダに書き込めません"));

    // The other two switches write the settings.
    QQuickItem* sounds = item(window, QStringLiteral("soundsSwitch"));
    ASSERT_TRUE(QMetaObject::invokeMethod(sounds, "toggle"));
    ASSERT_TRUE(QMetaObject::invokeMethod(sounds, "toggled"));
    EXPECT_FALSE(f.model->settings().sounds());
    EXPECT_EQ(f.defaults.boolValue(QStringLiteral("sounds")), false);
    // Set from the model this time: the switch must still follow the setting after it has been
    // flipped by hand.
    f.model->settings().setSounds(true);
    EXPECT_TRUE(sounds->property("checked").toBool());
}

// On a full disk a choice springs back, and the page says it could not be saved until a later
// choice is.
TEST_F(SettingsPageTest, AChoiceThatCannotBeSavedGoesBackAndSaysSo) {
    f.make();
    QQuickWindow* window = openSettings();
    ASSERT_TRUE(window);
    EXPECT_FALSE(shown(item(window, QStringLiteral("saveError"))));
    f.defaults.full = true;
    QQuickItem* sounds = item(window, QStringLiteral("soundsSwitch"));
    ASSERT_TRUE(QMetaObject::invokeMethod(sounds, "toggle"));
    ASSERT_TRUE(QMetaObject::invokeMethod(sounds, "toggled"));
    EXPECT_TRUE(f.model->settings().sounds());
    EXPECT_TRUE(sounds->property("checked").toBool()) << "back to the stored value";
    QQuickItem* picker = item(window, QStringLiteral("keyPickerBox"));
    // A real choice moves the index before the signal comes, so the test does the same. Otherwise
    // the index would be 2 all along and the check for going back would prove nothing.
    picker->setProperty("currentIndex", 3);
    ASSERT_TRUE(QMetaObject::invokeMethod(picker, "activated", Q_ARG(int, 3)));
    EXPECT_EQ(f.model->settings().key(), TriggerKey::rightControl);
    EXPECT_EQ(picker->property("currentIndex").toInt(), 2);
    ASSERT_TRUE(shown(item(window, QStringLiteral("saveError"))));
    EXPECT_EQ(textOf(window, "saveError"), text("設定を保存できませんでした。ディスクの空きを確かめて、もう一度変えてください。"));

    f.defaults.full = false;
    // The same choice again, now with room to write: index 3 is the right Shift key, and one
    // successful save is enough to clear the message.
    ASSERT_TRUE(QMetaObject::invokeMethod(picker, "activated", Q_ARG(int, 3)));
    EXPECT_EQ(f.model->settings().key(), TriggerKey::rightShift);
    EXPECT_FALSE(shown(item(window, QStringLiteral("saveError"))));
}

TEST_F(SettingsPageTest, DictionaryRowCountsAndOpensTheDictionary) {
    f.make();
    // The words differ, word0 to word11, so each call adds an entry and the row must count 12.
    for (int i = 0; i < 12; ++i)
        f.model->vocabulary().upsertEntry(QStringLiteral("word%1").arg(i), QStringLiteral("語%1").arg(i), false, 0);
    QQuickWindow* window = openSettings();
    ASSERT_TRUE(window);
    EXPECT_EQ(textOf(window, "entryCount"), text("12 件"));
    EXPECT_FALSE(shown(item(window, QStringLiteral("candidateNotice"))));
    f.model->vocabulary().addCandidates({{QStringLiteral("すら"), QStringLiteral("Sora")}, {QStringLiteral("ねえ"), QStringLiteral("Ne")}}, 0);
    ASSERT_TRUE(shown(item(window, QStringLiteral("candidateNotice"))));
    EXPECT_EQ(textOf(window, "candidateNotice"), text("確認待ちの言葉が 2 件あります。「辞書を開く」から、辞書に追加するかを決めます。"));
    ASSERT_TRUE(click(item(window, QStringLiteral("openDictionaryButton"))));
    EXPECT_EQ(f.opened, QStringList{QStringLiteral("home")});
    // The button has to do both: ask for the home window and select the dictionary section in it.
    EXPECT_EQ(f.model->homeSection(), HomeSection::dictionary);
}

// "キャンセル" (and Esc) touch nothing; "削除" erases the data and leaves the choices.
TEST_F(SettingsPageTest, EraseConfirmationCancelAndDelete) {
    f.make();
    VoiceInputSettings& settings = f.model->settings();
    // The key, language and sounds are moved away from their defaults, so an erase that also reset
    // the settings would be noticed at the end.
    settings.setKey(TriggerKey::rightShift);
    settings.setMode(PressMode::hold);
    settings.setLanguage(InputLanguage::en);
    settings.setSounds(false);
    settings.setShowOverlay(false);
    settings.setLastText(QStringLiteral("最後の文"));
    f.model->vocabulary().upsertEntry(QStringLiteral("すらね"), QStringLiteral("Sorane"), false, 0);
    f.model->vocabulary().addCandidates({{QStringLiteral("すら"), QStringLiteral("Sora")}}, 0);
    f.model->record(QStringLiteral("履歴の一文"));
    // The history must be on disk before the erase, or finding it empty afterwards would say
    // nothing.
    ASSERT_EQ(history::loadEntries().size(), 1u);
    const QFileInfo historyFile(f.folder.filePath(QStringLiteral("dictation-history.json")));
    // A copy taken by value, so it keeps the old entries and candidates to compare with after each
    // cancelled dialog.
    const VocabularySettings before = f.model->vocabulary().settings();

    QQuickWindow* window = openSettings();
    ASSERT_TRUE(window);
    QObject* dialog = find(window, QStringLiteral("eraseConfirmation"));
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->property("visible").toBool());

    // A corner pixel, far from the centred dialog, taken before it opens. It must get darker by
    // more than 40 grey levels: from 240, for example, to below 200.
    const QRgb undimmed = window->grabWindow().pixel(2, 2);
    for (const char* way : {"cancel", "escape"}) {
        SCOPED_TRACE(way);
        ASSERT_TRUE(click(item(window, QStringLiteral("eraseButton"))));
        // A popup reports opened only when its opening transition has ended, so the picture shows
        // full dimming and the click meets a button at rest. Closing is awaited through visible,
        // which turns false once the closing transition is over.
        ASSERT_TRUE(settle([&] { return dialog->property("opened").toBool(); }));
        EXPECT_TRUE(view->confirmingErase());
        EXPECT_EQ(dialog->property("title").toString(), text("このパソコンのデータを削除しますか"));
        EXPECT_EQ(textOf(window, "eraseMessage"),
                  text("辞書、確認待ちの言葉、最後に入れた文の控え、音声入力の履歴を削除します。元に戻せません。キーや言語の設定は変わりません。"));
        EXPECT_EQ(textOf(window, "confirmEraseButton"), text("削除"));
        EXPECT_EQ(textOf(window, "cancelEraseButton"), text("キャンセル"));
        if (QString::fromLatin1(way) == QLatin1String("cancel")) {
            const QImage shot = window->grabWindow();
            EXPECT_TRUE(shot.save(screenshotPath(QStringLiteral("settings-erase-confirmation"))));
            // In the middle of the window, with the window dimmed around it.
            QQuickItem* box = item(window, QStringLiteral("eraseMessage"))->parentItem();
            const QRectF boxRect = box->mapRectToScene(QRectF(0, 0, box->width(), box->height()));
            EXPECT_NEAR(boxRect.center().x(), window->width() / 2.0, 2);
            EXPECT_NEAR(boxRect.center().y(), window->height() / 2.0, 2);
            EXPECT_LT(qGray(shot.pixel(2, 2)), qGray(undimmed) - 40);
            ASSERT_TRUE(click(item(window, QStringLiteral("cancelEraseButton"))));
        } else {
            QTest::keyClick(window, Qt::Key_Escape);
        }
        ASSERT_TRUE(settle([&] { return !dialog->property("visible").toBool(); }));
        EXPECT_FALSE(view->confirmingErase());
        EXPECT_EQ(f.model->vocabulary().settings(), before);
        EXPECT_EQ(settings.lastText(), std::optional<QString>(QStringLiteral("最後の文")));
        EXPECT_EQ(history::loadEntries().size(), 1u);
    }

    ASSERT_TRUE(click(item(window, QStringLiteral("eraseButton"))));
    ASSERT_TRUE(settle([&] { return dialog->property("opened").toBool(); }));
    ASSERT_TRUE(click(item(window, QStringLiteral("confirmEraseButton"))));
    ASSERT_TRUE(settle([&] { return !dialog->property("visible").toBool(); }));
    EXPECT_FALSE(view->confirmingErase());
    EXPECT_TRUE(f.model->vocabulary().settings().entries.empty());
    // Passes for candidates that are unset as well as for an empty list; either means that nothing
    // is waiting.
    EXPECT_FALSE(f.model->vocabulary().settings().candidates && !f.model->vocabulary().settings().candidates->empty());
    EXPECT_EQ(settings.lastText(), std::nullopt);
    EXPECT_TRUE(history::loadEntries().empty());
    // The history file itself must be gone, not just emptied. The static exists() asks the disk
    // now, where a QFileInfo object may answer from its cache.
    EXPECT_FALSE(QFileInfo::exists(historyFile.filePath()));
    EXPECT_EQ(settings.key(), TriggerKey::rightShift);
    EXPECT_EQ(settings.mode(), PressMode::hold);
    EXPECT_EQ(settings.language(), InputLanguage::en);
    EXPECT_FALSE(settings.sounds());
    EXPECT_FALSE(settings.showOverlay());
    EXPECT_EQ(textOf(window, "entryCount"), text("0 件"));
}

// Alone, the form is exactly 520 wide and no higher than the screen allows; embedded, it fills.
TEST_F(SettingsPageTest, WindowSizeAndTheEmbeddedPage) {
    f.make();
    QQuickWindow* window = openSettings();
    ASSERT_TRUE(window);
    const int available = QGuiApplication::primaryScreen()->availableGeometry().height();
    // The limit leaves 60 pixels of the usable screen height free but doesn't fall below 420: 768
    // gives 708, while 450 would give 390 and so becomes 420.
    EXPECT_EQ(view->frameMaxHeight(), std::max(available - 60, 420));
    EXPECT_EQ(window->width(), 520);
    EXPECT_LE(window->height(), view->frameMaxHeight());
    EXPECT_EQ(window->maximumHeight(), view->frameMaxHeight());
    EXPECT_GT(window->height(), 300);

    QQmlComponent host(f.qml.get());
    // The page is placed in a 900 wide window written inline. The URL gives this source a base and
    // a name ending in .qml, so warnings from its bindings are caught by the collector as well.
    host.setData("import QtQuick\nimport Sorane\nWindow { property alias page: page; width: 900; height: 1200\n"
                 "  SettingsPage { id: page; objectName: \"embedded\"; anchors.fill: parent; embedded: true } }\n",
                 QUrl(QStringLiteral("qrc:/qt-project.org/imports/Sorane/host.qml")));
    std::unique_ptr<QObject> hostObject(host.createWithInitialProperties({}));
    ASSERT_TRUE(hostObject) << host.errorString().toStdString();
    auto* hostWindow = qobject_cast<QQuickWindow*>(hostObject.get());
    QObject* page = hostObject->property("page").value<QObject*>();
    // Both pages share one model. The embedded page exists without it until this line, so a
    // binding that warns about the missing model also fails the test.
    page->setProperty("model", QVariant::fromValue(static_cast<QObject*>(f.model.get())));
    hostWindow->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(hostWindow));
    QQuickItem* form = findAll(hostWindow->contentItem(), QStringLiteral("settingsForm")).at(0);
    EXPECT_GT(form->width(), 800) << "no maximum width inside the home window";
    auto* embeddedView = qobject_cast<SettingsViewModel*>(find(hostWindow, QStringLiteral("settingsView")));
    ASSERT_TRUE(embeddedView);
    EXPECT_TRUE(embeddedView->shown());
    // Both pages see one language change; one check runs.
    f.engine->installed = false;
    f.model->settings().setLanguage(InputLanguage::es);
    ASSERT_TRUE(settle([&] { return f.model->modelState() == ModelState::installing(); }));
    f.clock.advance(10s);
    ASSERT_TRUE(settle([&] { return f.model->modelState() == ModelState::installed(); }));
    // Two visible pages saw the change, yet the locale is listed once: the model must not be
    // fetched for each page.
    EXPECT_EQ(f.engine->installedLocales, QStringList{QStringLiteral("es-XX")});
    WindowFixture::releaseTextures({hostWindow});
}

// Screenshots of the settings window, light and dark, and what a broken layout would lose. The
// form is taller than the window (520 by 740 at most, less on a 1366 by 768 screen): the
// captures scroll down to its end, so that together they show every row.
TEST_F(SettingsPageTest, ScreenshotsInBothPalettes) {
    const QPalette original = QGuiApplication::palette();
    for (const char* look : {"light", "dark"}) {
        SCOPED_TRACE(look);
        if (QString::fromLatin1(look) == QLatin1String("dark")) QGuiApplication::setPalette(darkPalette());
        // A fresh fixture for each look, made after the palette is set. The member f stays unused
        // here, but the collector still sees warnings from this window, since a Qt message handler
        // serves the whole process.
        WindowFixture g;
        // These values bring up the rows that are otherwise hidden: the fn conflict, the denied
        // microphone, the Wayland note and the waiting candidate.
        g.defaults.setString(QStringLiteral("key"), QStringLiteral("fn"));
        g.fnKey->stored = QVariant(1);
        g.audio->status = MicAuthorization::denied;
        g.session = std::make_shared<FixedDesktopSession>(DesktopSession{.wayland = true});
        g.make();
        g.model->vocabulary().addCandidates({{QStringLiteral("すら"), QStringLiteral("Sora")}}, 0);
        QQuickWindow* window = g.open(QStringLiteral("settings"));
        ASSERT_TRUE(window);
        QQuickItem* form = item(window, QStringLiteral("settingsForm"));
        QQuickItem* flickable = scrollingAncestor(form);
        ASSERT_TRUE(flickable);
        const std::vector<ScrolledCapture> captures = captureScrolling(window, flickable);
        ASSERT_GE(captures.size(), 2u) << "the form is taller than the window";
        for (std::size_t i = 0; i < captures.size(); ++i) {
            // The first capture has no number and the rest count from 2: settings-light,
            // settings-light-2 and so on.
            const QString name = i == 0 ? QStringLiteral("settings-%1").arg(QString::fromLatin1(look))
                                        : QStringLiteral("settings-%1-%2").arg(QString::fromLatin1(look)).arg(i + 1);
            EXPECT_TRUE(captures[i].image.save(screenshotPath(name)));
        }
        const QImage& image = captures.front().image;
        // Each half of the first capture needs its own ink, so a page that draws only its top or
        // only its bottom fails.
        EXPECT_GT(inkPixels(image, QRect(0, 0, image.width(), image.height() / 2)), 3000);
        EXPECT_GT(inkPixels(image, QRect(0, image.height() / 2, image.width(), image.height() / 2)), 3000);
        // A pixel near the left edge stands for the background: dark exactly when the dark palette
        // is set.
        EXPECT_EQ(image.pixelColor(3, image.height() / 2).lightness() < 128, QString::fromLatin1(look) == QLatin1String("dark"));
        EXPECT_GT(inkPixels(captures.back().image, captures.back().image.rect()), 3000) << "the end holds its rows too";

        // Every section's header, the Wayland row and the last button stand whole in one capture.
        auto* content = flickable->property("contentItem").value<QQuickItem*>();
        ASSERT_TRUE(content);
        std::vector<std::pair<QString, QQuickItem*>> rows;
        for (QQuickItem* header : findAll(form, QStringLiteral("sectionHeader"))) rows.emplace_back(header->property("text").toString(), header);
        for (const char* name : {"waylandRow", "eraseButton"}) rows.emplace_back(QString::fromLatin1(name), item(window, QString::fromLatin1(name)));
        // Six section headers and the two named rows. A missing header would otherwise just
        // shorten the loop below unnoticed.
        ASSERT_EQ(rows.size(), 8u);
        for (const auto& [name, row] : rows) {
            ASSERT_TRUE(shown(row)) << name.toStdString();
            // Measured in the scrolled content, so the place doesn't depend on where scrolling
            // stopped. With a view 700 high, a capture at 400 covers 400 to 1100; a row from 1080
            // to 1110 is cut there and needs another capture.
            const QRectF place = row->mapRectToItem(content, QRectF(0, 0, row->width(), row->height()));
            const bool whole = std::any_of(captures.begin(), captures.end(), [&](const ScrolledCapture& c) {
                return place.top() >= c.contentY && place.bottom() <= c.contentY + flickable->height();
            });
            EXPECT_TRUE(whole) << name.toStdString() << " at " << place.top() << ".." << place.bottom();
        }
    }
    // The palette belongs to the whole application, so later tests would otherwise run in the dark
    // one.
    QGuiApplication::setPalette(original);
}

// Every control can be reached with Tab, in the order of the form.
TEST_F(SettingsPageTest, TabReachesEveryControl) {
    // Sets up the conflict and the missing permissions so that the keyboard and permission buttons
    // are on the page; a hidden control can't take the focus.
    f.defaults.setString(QStringLiteral("key"), QStringLiteral("fn"));
    f.fnKey->stored = QVariant(1);
    f.audio->status = MicAuthorization::denied;
    f.accessibility->trusted = false;
    f.make();
    QQuickWindow* window = openSettings();
    ASSERT_TRUE(window);
    // Key presses move the focus only in the active window, so the test waits for it before the
    // first Tab.
    ASSERT_TRUE(settle([&] { return QGuiApplication::focusWindow() == window; }));
    QStringList reached;
    for (int i = 0; i < 30; ++i) {
        QTest::keyClick(window, Qt::Key_Tab);
        QQuickItem* focused = window->activeFocusItem();
        const QString name = focused ? focused->objectName() : QString();
        // Names are kept in the order they are first reached. Items without a name are skipped,
        // and the permission buttons share one name, so they appear once.
        if (!name.isEmpty() && !reached.contains(name)) reached << name;
    }
    for (const char* name : {"keyPickerBox", "modePickerBox", "keyboardSettingsButton", "languagePickerBox", "fetchModelButton",
                             "soundsSwitch", "overlaySwitch", "launchAtLoginSwitch", "openDictionaryButton", "permissionButton",
                             "eraseButton"})
        EXPECT_TRUE(reached.contains(QString::fromLatin1(name))) << name << " in " << reached.join(' ').toStdString();
    EXPECT_LT(reached.indexOf(QStringLiteral("keyPickerBox")), reached.indexOf(QStringLiteral("eraseButton")));

    // The focused control scrolls into view; Return presses it; Esc closes the confirmation.
    QQuickItem* erase = item(window, QStringLiteral("eraseButton"));
    // Goes on from wherever the first loop left the focus. The limit of 40 ends the loop if the
    // button can't be reached, and the assertion below then fails.
    for (int i = 0; i < 40 && window->activeFocusItem() != erase; ++i) QTest::keyClick(window, Qt::Key_Tab);
    ASSERT_EQ(window->activeFocusItem(), erase);
    const QRectF inWindow = erase->mapRectToScene(QRectF(0, 0, erase->width(), erase->height()));
    EXPECT_GE(inWindow.top(), 0);
    EXPECT_LE(inWindow.bottom(), window->height());
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(settle([&] { return view->confirmingErase(); }));
    QObject* dialog = find(window, QStringLiteral("eraseConfirmation"));
    ASSERT_TRUE(settle([&] { return dialog->property("opened").toBool(); }));
    // With the focus on cancel, a second Return pressed by mistake closes the dialog instead of
    // erasing the data.
    EXPECT_EQ(window->activeFocusItem(), item(window, QStringLiteral("cancelEraseButton"))) << "the safe choice has the focus";
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(settle([&] { return !view->confirmingErase(); }));
}

}  // namespace
}  // namespace sorane

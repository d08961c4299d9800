/*
 * Checks the guide window as a user meets it: which rows, texts, buttons and colours each topic
 * shows, and what clicks and key presses do to the model behind it. A test first sets the
 * fixture's fakes, then calls make(), opens the window, acts on it, and reads the result back from
 * the visible items. Changes that arrive through events are awaited with settle, and timed work
 * moves on when the test advances the fixture's clock. Tests that compare several starting states
 * build a new fixture for each one. The application palette is shared by the whole process, so the
 * tests that change it put it back.
 */
#include "guide/qml_warnings.h"
#include "fakes/text_contrast.h"
#include "guide/window_fixture.h"
#include "ui/guide_content.h"
#include "ui/guide_model.h"
#include "ui/readable_colors.h"

#include <QSignalSpy>

namespace sorane {
namespace {

using namespace testing;
using Phase = VoiceInputController::Phase;

// Takes UTF-8 because the expected texts are Japanese; QString::fromLatin1 would turn each byte
// into a character of its own, so it is kept for ASCII names and topics.
QString text(const char* utf8) { return QString::fromUtf8(utf8); }

// Gives each test a fresh fixture, whose fakes can still be changed before make() is called. The
// helpers that use guide need openGuide() to have run first.
class GuideWindowTest : public ::testing::Test {
protected:
    WindowFixture f;
    QmlWarnings warnings;

    // Runs after each test body, so a single collected line fails a test whose own checks passed.
    // The lines are printed as the failure message.
    void TearDown() override { EXPECT_TRUE(warnings.lines().isEmpty()) << warnings.lines().join('\n').toStdString(); }

    // Opens the window and finds its model, which show() and the tests then use through guide. The
    // checks are EXPECT because gtest's ASSERT macros need a function that returns void; callers
    // get null on failure and have to assert the result themselves.
    QQuickWindow* openGuide() {
        QQuickWindow* window = f.open(QStringLiteral("guide"));
        EXPECT_TRUE(window);
        if (window) {
            guide = qobject_cast<GuideModel*>(find(window, QStringLiteral("guideModel")));
            EXPECT_TRUE(guide);
        }
        return window;
    }
    // Sets the topic on the model directly, without a click in the sidebar, then runs the pending
    // events so that the page can be read as soon as this returns.
    void show(const char* topic) {
        guide->setTopic(QString::fromLatin1(topic));
        QCoreApplication::processEvents();
    }
    QQuickItem* detail(QQuickWindow* window) { return item(window, QStringLiteral("guideDetail")); }
    QStringList pageTexts(QQuickWindow* window) { return visibleTexts(detail(window)); }
    // Focus moves through window system events, so it is awaited rather than read once. The key
    // test depends on this, since the key test mode follows the active window.
    bool activeIs(QWindow* window) { return settle([&] { return QGuiApplication::focusWindow() == window; }); }

    // The speech model ends up missing: an install that does not stick.
    void modelMissing() {
        // Both flags are needed: the first makes the check find no model, the second keeps it
        // missing after the install has run. The clock has to move before the state is awaited.
        // The ASSERT at the end leaves this helper only, not the test that called it.
        f.engine->installed = false;
        f.engine->installSticks = false;
        QCoro::Task<> check = f.model->checkModel(f.model->settings().language());
        f.clock.advance(10s);
        ASSERT_TRUE(settle([&] { return f.model->modelState() == ModelState::missing(); }));
    }

    // Null until openGuide() finds the model in the window. The fixture does not delete it.
    GuideModel* guide = nullptr;
};

TEST_F(GuideWindowTest, OpeningMarksTheGuideSeenAndRereadsTheDesktop) {
    f.accessibility->trusted = false;
    f.make();
    EXPECT_FALSE(f.model->settings().guideSeen());
    // make() ran while this was false, so the true value expected below can only come from a new
    // read of the desktop's state when the window opens.
    f.accessibility->trusted = true;  // granted while no window was open
    QQuickWindow* window = openGuide();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->title(), QStringLiteral("Sorane の使い方"));
    EXPECT_GE(window->minimumWidth(), 820);
    EXPECT_GE(window->minimumHeight(), 600);
    EXPECT_TRUE(f.model->settings().guideSeen());
    // Looks in the stored defaults as well as in the live settings. A key that was not written has
    // no value and counts as false, so a flag held in memory alone fails here.
    EXPECT_TRUE(f.defaults.boolValue(QStringLiteral("guideSeen")).value_or(false));
    EXPECT_TRUE(f.model->accessibilityTrusted());
    EXPECT_EQ(guide->topic(), QStringLiteral("setup"));
    QQuickItem* topics = item(window, QStringLiteral("guideTopics"));
    ASSERT_TRUE(shown(topics));
    // The lower limit works out at 194, so a list between 194 and 280 wide is accepted.
    EXPECT_GE(topics->width(), 210 - 16);
    EXPECT_LE(topics->width(), 280);
    QQuickItem* page = detail(window);
    ASSERT_TRUE(shown(page));
    EXPECT_LE(page->width(), 660);
    EXPECT_EQ(page->x(), 36);
    EXPECT_EQ(page->y(), 30);
}

TEST_F(GuideWindowTest, TheLaunchArgumentsTopicIsShownFirstAndAgainAfterAClose) {
    // Set before make(), so that the window opens on this topic instead of "setup", which the test
    // above gets without it.
    f.initialTopic = QStringLiteral("dictate");
    f.make();
    QQuickWindow* window = openGuide();
    ASSERT_TRUE(window);
    EXPECT_EQ(guide->topic(), QStringLiteral("dictate"));
    EXPECT_TRUE(pageTexts(window).contains(text("話して入力する")));
    // Moves away from the starting state in two ways, by topic and by practice text, so that the
    // checks after the second opening show both being reset.
    show("trouble");
    guide->setPractice(QStringLiteral("下書き"));
    window->close();
    // The window has to be hidden before it is opened again, or the second open would meet one
    // that is still showing and prove nothing about a reopening.
    ASSERT_TRUE(settle([&] { return !window->isVisible(); }));
    ASSERT_TRUE(f.open(QStringLiteral("guide")));
    // Uses the pointer found at the first opening, so the model has to outlive a close. The topic
    // is back at "dictate", not at "trouble", where the user left it.
    EXPECT_EQ(guide->topic(), QStringLiteral("dictate"));
    EXPECT_EQ(guide->practice(), QString());
}

// The three setups: every row in its place, with its number, state, button and hint.
TEST_F(GuideWindowTest, ChecklistForThreeSetups) {
    // What one row must show. The kind completes the item name "checkRow_" and the number is the
    // badge text. The hint is compared as a beginning, so the row may go on after it.
    struct Row {
        const char* kind;
        const char* number;  // shown while not done
        bool done;
        const char* button;  // "" for none
        const char* hint;    // "" for none
    };
    // One starting state and the page it must give. The rows are listed from top to bottom, and a
    // kind that is left out must not be visible. An empty ready text means that the closing line
    // stays hidden.
    struct Case {
        const char* name;
        bool translocated;
        MicAuthorization mic;
        bool trusted;
        const char* key;
        int fnUsage;
        bool modelInstalled;
        std::vector<Row> rows;
        const char* ready;
    };
    // Numbers count the rows that are present, not fixed kinds. With the move row first,
    // accessibility is 3 and the speech model 5. In the second case there is no move row and, with
    // the right Alt key, no fn row, so the same two are 2 and 3.
    const std::vector<Case> cases = {
        {"first start from the download folder", true, MicAuthorization::notDetermined, false, "fn", 1, false,
         {{"move", "1", false, "アプリケーションフォルダに移す", "移したあと、自動で開き直します。"},
          {"microphone", "2", false, "許可する", "確認の窓が出たら「許可」を押します。"},
          {"accessibility", "3", false, "", "先に1の「アプリケーションフォルダに移す」を済ませてください。"},
          {"fnKey", "4", false, "キーボードの設定を開く", "開いた画面の「🌐キーを押して」を「何もしない」にします。"},
          {"speechModel", "5", false, "取得する", ""}},
         ""},
        {"installed, right Alt", false, MicAuthorization::denied, false, "rightOption", 2, false,
         {{"microphone", "1", false, "システム設定を開く", "マイクをつなぎ、サウンドの設定で入力の装置に選びます。"},
          {"accessibility", "2", false, "許可する", "デスクトップのアクセシビリティ(支援技術)をオンにします。"},
          {"speechModel", "3", false, "取得する", ""}},
         ""},
        {"all done with the fn key", false, MicAuthorization::authorized, true, "fn", 0, true,
         {{"microphone", "", true, "", ""},
          {"accessibility", "", true, "", ""},
          {"fnKey", "", true, "", ""},
          {"speechModel", "", true, "", ""}},
         "準備ができました。次は fn キーの場所を確認します。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own fixture, because the fakes and the stored key are set before
        // make() builds the model. The member f is left unmade in this test.
        WindowFixture g;
        g.isTranslocated = c.translocated;
        g.audio->status = c.mic;
        g.accessibility->trusted = c.trusted;
        g.defaults.setString(QStringLiteral("key"), QString::fromLatin1(c.key));
        g.fnKey->stored = QVariant(c.fnUsage);
        g.make();
        if (c.modelInstalled) {
            QCoro::Task<> check = g.model->checkModel(InputLanguage::ja);
            ASSERT_TRUE(settle([&] { return g.model->modelState() == ModelState::installed(); }));
        } else {
            // The same steps as modelMissing(), which works on the member f and so cannot serve
            // this local fixture.
            g.engine->installed = false;
            g.engine->installSticks = false;
            QCoro::Task<> check = g.model->checkModel(InputLanguage::ja);
            g.clock.advance(10s);
            ASSERT_TRUE(settle([&] { return g.model->modelState() == ModelState::missing(); }));
        }
        QQuickWindow* window = g.open(QStringLiteral("guide"));
        ASSERT_TRUE(window);
        QQuickItem* page = item(window, QStringLiteral("guideDetail"));
        // Starts below zero so that a first row at y 0 still passes the strict comparison.
        qreal lastY = -1;
        std::size_t present = 0;
        // Counts over all five kinds, because the loop below looks only at the expected rows and
        // would not notice an extra one. In the second case three must be visible, so a stray fn
        // row would make four and fail.
        for (const char* kind : {"move", "microphone", "accessibility", "fnKey", "speechModel"})
            if (shown(item(window, QStringLiteral("checkRow_") + QString::fromLatin1(kind)))) ++present;
        EXPECT_EQ(present, c.rows.size());
        for (const Row& row : c.rows) {
            SCOPED_TRACE(row.kind);
            QQuickItem* rowItem = item(window, QStringLiteral("checkRow_") + QString::fromLatin1(row.kind));
            ASSERT_TRUE(shown(rowItem));
            // Mapped into the page so that all rows are measured from the same origin; a plain y
            // is relative to the item's own parent.
            const qreal y = rowItem->mapToItem(page, QPointF()).y();
            EXPECT_GT(y, lastY) << "rows stand in their order";
            lastY = y;
            const QStringList texts = visibleTexts(rowItem);
            // A done row has an empty number here, which skips the check. Its state is covered by
            // the next one, which demands the done mark on finished rows and its absence on the
            // others.
            if (*row.number) {
                EXPECT_TRUE(texts.contains(QString::fromLatin1(row.number))) << texts.join('|').toStdString();
            }
            EXPECT_EQ(texts.contains(text("済み")), row.done);
            // The move row's button has another name than the others, so both names are searched.
            // Hidden buttons are passed over, and null then means that the row offers nothing to
            // press.
            QQuickItem* button = nullptr;
            for (const char* name : {"checkButton", "moveButton"})
                for (QQuickItem* b : findAll(rowItem, QString::fromLatin1(name)))
                    if (shown(b)) button = b;
            if (*row.button) {
                ASSERT_TRUE(button);
                EXPECT_EQ(button->property("text").toString(), text(row.button));
            } else {
                EXPECT_FALSE(button);
            }
            if (*row.hint) {
                // Matches the beginning of any visible text in the row, so a hint may be followed
                // by more words without failing.
                EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const QString& t) { return t.startsWith(text(row.hint)); }))
                    << texts.join('|').toStdString();
            }
        }
        QQuickItem* ready = item(window, QStringLiteral("readyLine"));
        // Compares in both directions: the line must be visible in the third case, where every row
        // is done, and hidden in the other two.
        EXPECT_EQ(shown(ready), *c.ready != 0);
        if (*c.ready) {
            EXPECT_EQ(ready->property("text").toString(), text(c.ready));
        }
        // Only the first case gets here, and its stored fn usage is 1. The two literals join into
        // one sentence, which must match a whole text on the page.
        if (c.translocated) {
            EXPECT_TRUE(visibleTexts(page).contains(text("いまは「入力ソースを変更」です。このままだと、fn キーを押すたびに"
                                                         "入力ソースの切り替えも動きます。")));
        }
    }
}

// Leaves all four rows open at the start, so each has a button to press. The panes opened are
// recorded in order, and the checks below read them by position: microphone, accessibility,
// keyboard.
TEST_F(GuideWindowTest, RowButtonsRunTheirActions) {
    f.audio->status = MicAuthorization::notDetermined;
    f.accessibility->trusted = false;
    f.defaults.setString(QStringLiteral("key"), QStringLiteral("fn"));
    f.fnKey->stored = QVariant(2);
    f.make();
    modelMissing();
    QQuickWindow* window = openGuide();
    ASSERT_TRUE(window);
    // Searches the row anew on each call, so it follows a button that appears, changes or goes
    // away, and it can serve as a condition for settle. The cast gives both returns the same type,
    // which the lambda's deduced return type requires.
    const auto buttonOf = [&](const char* kind) {
        QQuickItem* row = item(window, QStringLiteral("checkRow_") + QString::fromLatin1(kind));
        for (QQuickItem* b : findAll(row, QStringLiteral("checkButton")))
            if (shown(b)) return b;
        return static_cast<QQuickItem*>(nullptr);
    };

    // There is nothing to ask on a plain desktop: "許可する" re-reads the state.
    ASSERT_TRUE(click(buttonOf("microphone")));
    // Changed only after the click has returned, and the test does not call refresh() here. The
    // model therefore has to look again by itself some time after the click to find the new value.
    f.audio->status = MicAuthorization::authorized;
    ASSERT_TRUE(settle([&] { return f.model->micStatus() == MicAuthorization::authorized; }));
    ASSERT_TRUE(settle([&] { return !buttonOf("microphone"); }));
    EXPECT_TRUE(visibleTexts(item(window, QStringLiteral("checkRow_microphone"))).contains(text("済み")));

    f.audio->status = MicAuthorization::denied;
    // Here the change is not tied to a click, so the test asks for the new read itself. The
    // finished row then gets its button back, now with the label for the settings.
    f.model->refresh();
    ASSERT_TRUE(settle([&] { return buttonOf("microphone"); }));
    EXPECT_EQ(buttonOf("microphone")->property("text").toString(), text("システム設定を開く"));
    ASSERT_TRUE(click(buttonOf("microphone")));
    // value() gives an empty default when the position does not exist, so a pane that was not
    // opened shows as a mismatch instead of an access past the end.
    EXPECT_EQ(f.settingsTool->opened.value(0), AppModel::microphonePaneAddress);

    // The first request asks the desktop; later ones open its settings.
    ASSERT_TRUE(click(buttonOf("accessibility")));
    EXPECT_EQ(f.accessibility->prompts, 1);
    ASSERT_TRUE(settle([&] { return buttonOf("accessibility")->property("text").toString() == text("システム設定を開く"); }));
    ASSERT_TRUE(click(buttonOf("accessibility")));
    // Position 1 also shows that the first click on this row, which only prompted, opened no pane;
    // otherwise its address would stand here or push this one to position 2.
    EXPECT_EQ(f.settingsTool->opened.value(1), AppModel::accessibilityPaneAddress);

    ASSERT_TRUE(click(buttonOf("fnKey")));
    EXPECT_EQ(f.settingsTool->opened.value(2), AppModel::keyboardPaneAddress);

    // On a desktop the settings tool does not know, the row says what to open instead, until a
    // pane opens again.
    f.settingsTool->opens = false;
    // Same pattern as buttonOf: it returns the visible error line, or null while there is none, so
    // both the appearance and the disappearance can be awaited.
    const auto fallbackShown = [&] {
        for (QQuickItem* line : findAll(item(window, QStringLiteral("checkRow_fnKey")), QStringLiteral("checkError")))
            if (shown(line)) return line;
        return static_cast<QQuickItem*>(nullptr);
    };
    ASSERT_TRUE(click(buttonOf("fnKey")));
    ASSERT_TRUE(settle([&] { return fallbackShown() != nullptr; }));
    EXPECT_EQ(fallbackShown()->property("text").toString(), settingsPaneFallbackText(AppModel::keyboardPaneAddress));
    f.settingsTool->opens = true;
    ASSERT_TRUE(click(buttonOf("fnKey")));
    ASSERT_TRUE(settle([&] { return fallbackShown() == nullptr; }));

    // modelMissing() left this off. With it on, the download that the button starts can end as
    // installed. The state stays at installing until the clock is advanced, which leaves time to
    // look at the button.
    f.engine->installSticks = true;
    ASSERT_TRUE(click(buttonOf("speechModel")));
    ASSERT_TRUE(settle([&] { return f.model->modelState() == ModelState::installing(); }));
    // No second download while one runs: the row's button stops this one instead.
    ASSERT_TRUE(buttonOf("speechModel"));
    EXPECT_EQ(buttonOf("speechModel")->property("text").toString(), text("中止"));
    f.clock.advance(10s);
    ASSERT_TRUE(settle([&] { return f.model->modelState() == ModelState::installed(); }));
    EXPECT_TRUE(visibleTexts(item(window, QStringLiteral("checkRow_speechModel"))).contains(text("済み")));
}

// A download moves the model row many times a second: the rows stay the same items and only
// their texts change (rows made afresh at every change were taken down in the middle of layouts).
TEST_F(GuideWindowTest, TheRowsStayWhileADownloadMoves) {
    f.make();
    f.engine->installed = false;
    QQuickWindow* window = openGuide();
    ASSERT_TRUE(window);
    QCoro::Task<> check = f.model->checkModel(InputLanguage::ja);
    // The reporter exists once the download has begun. The loop below calls through it, so it must
    // not be null.
    ASSERT_TRUE(settle([&] { return f.engine->progress != nullptr; }));
    // QPointer turns null when its item is destroyed. A row that was taken down and rebuilt
    // therefore cannot pass for the old one, even if the new item landed at the same address.
    const QPointer<QQuickItem> modelRow = item(window, QStringLiteral("checkRow_speechModel"));
    const QPointer<QQuickItem> microphoneRow = item(window, QStringLiteral("checkRow_microphone"));
    ASSERT_TRUE(modelRow && microphoneRow);
    // Each step reports one million bytes more, so the last of the 60 reports is 60000000 of
    // 967000000, which the row must show as 60 / 967 MB.
    for (int megabytes = 1; megabytes <= 60; ++megabytes) {
        f.engine->progress->report(qint64(megabytes) * 1000000, 967000000);
        // Odd steps widen the window by one and even steps narrow it again, so each report meets a
        // new layout and the width is back where it began after 60 steps.
        window->resize(window->width() + (megabytes % 2 ? 1 : -1), window->height());
        QCoreApplication::processEvents();
    }
    // Tests the pointer first, so a destroyed row gives false instead of a null access. The texts
    // are joined because the progress is only part of a longer line.
    const auto shows = [&](const QString& part) {
        return modelRow && visibleTexts(modelRow).join(QLatin1Char('\n')).contains(part);
    };
    ASSERT_TRUE(settle([&] { return shows(text("取得しています… 60 / 967 MB")); }));
    EXPECT_EQ(item(window, QStringLiteral("checkRow_speechModel")), modelRow.data());
    EXPECT_EQ(item(window, QStringLiteral("checkRow_microphone")), microphoneRow.data());
    f.clock.advance(10s);
    ASSERT_TRUE(settle([&] { return f.model->modelState() == ModelState::installed(); }));
    EXPECT_TRUE(shows(text("済み")));
}

// A failed download shows its reason in the row, and the button to try again.
TEST_F(GuideWindowTest, AFailedDownloadOffersAnotherAttempt) {
    f.make();
    f.engine->installed = false;
    // One failure is queued, for the first download. The second one, started further down by the
    // change of model, ends as installed.
    f.engine->outcomes = {QStringLiteral("サーバーにつながりません")};
    QQuickWindow* window = openGuide();
    ASSERT_TRUE(window);
    QCoro::Task<> check = f.model->checkModel(InputLanguage::ja);
    f.clock.advance(10s);
    // Compares the kind alone, because a failed state also carries its reason, which the row's
    // text is checked for next.
    ASSERT_TRUE(settle([&] { return f.model->modelState().kind() == ModelState::Case::failed; }));
    // Looked up once and used to the end, also after the model choice changes, so the test relies
    // on the row staying the same item.
    QQuickItem* row = item(window, QStringLiteral("checkRow_speechModel"));
    ASSERT_TRUE(settle([&] {
        return visibleTexts(row).contains(text("日本語を文字にするための部品です。モデル: 標準 (whisper-small, 971 MB)。"
                                               "自動で取得します。いまの状態: 取得できませんでした(サーバーにつながりません)"));
    }));
    EXPECT_TRUE(visibleTexts(row).contains(text("取得する")));

    // Another choice in the settings (its download runs to the end): the row names it.
    f.model->setSpeechModel(QStringLiteral("openai/whisper-base"));
    ASSERT_TRUE(settle([&] { return f.model->modelState() == ModelState::installing(); }));
    f.clock.advance(10s);
    ASSERT_TRUE(settle([&] { return f.model->modelState() == ModelState::installed(); }));
    ASSERT_TRUE(settle([&] {
        const QStringList texts = visibleTexts(row);
        // Only the beginning is compared: it names the model and its size, while the rest of the
        // text may vary with the state.
        return std::any_of(texts.begin(), texts.end(), [](const QString& t) {
            return t.startsWith(text("日本語を文字にするための部品です。モデル: 速さ優先 (whisper-base, 294 MB)。"));
        });
    })) << visibleTexts(row).join('\n').toStdString();
}

TEST_F(GuideWindowTest, AFailedMoveShowsWhyAndTheWayByHand) {
    f.isTranslocated = true;
    int moves = 0;
    // Stands in for the real move: it counts the calls and returns a reason, which counts as a
    // failure. The row puts this text after its own first sentence.
    f.moveAndRelaunch = [&] {
        ++moves;
        return text("~/Applications に書き込めません");
    };
    f.make();
    QQuickWindow* window = openGuide();
    ASSERT_TRUE(window);
    int reveals = 0;
    // Replaces the action behind the button, so the click is counted here. It is set on the model,
    // which exists only after the window has opened.
    guide->setRevealAction([&] { ++reveals; });
    EXPECT_FALSE(shown(item(window, QStringLiteral("revealButton"))));
    ASSERT_TRUE(click(item(window, QStringLiteral("moveButton"))));
    EXPECT_EQ(moves, 1);
    ASSERT_TRUE(settle([&] { return shown(item(window, QStringLiteral("revealButton"))); }));
    EXPECT_EQ(item(window, QStringLiteral("moveError"))->property("text").toString(),
              text("移せませんでした。~/Applications に書き込めません"));
    const QStringList texts = visibleTexts(item(window, QStringLiteral("checkRow_move")));
    EXPECT_TRUE(texts.contains(text("ファイルマネージャーで「Sorane」を「アプリケーション」フォルダへドラッグし、移した先から開き直してください。")));
    EXPECT_EQ(item(window, QStringLiteral("revealButton"))->property("text").toString(), text("ファイルマネージャーで開く"));
    EXPECT_TRUE(window->grabWindow().save(screenshotPath(QStringLiteral("guide-setup-move-failed"))));
    ASSERT_TRUE(click(item(window, QStringLiteral("revealButton"))));
    EXPECT_EQ(reveals, 1);
}

TEST_F(GuideWindowTest, TheSetupMarkFollowsThePermissions) {
    f.accessibility->trusted = false;
    f.make();
    QQuickWindow* window = openGuide();
    ASSERT_TRUE(window);
    // Searches all items of this name and keeps the visible one, as the name may occur on hidden
    // items too.
    QQuickItem* mark = nullptr;
    for (QQuickItem* m : findAll(window->contentItem(), QStringLiteral("setupMark")))
        if (m->isVisible()) mark = m;
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->property("symbol").toString(), QStringLiteral("exclamationmark.circle.fill"));
    // Changes one permission and refreshes while the window stays open. The mark turning to the
    // check shows that this was the last open point, and that the same item is updated.
    f.accessibility->trusted = true;
    f.model->refresh();
    ASSERT_TRUE(settle([&] { return mark->property("symbol").toString() == QStringLiteral("checkmark.circle.fill"); }));
}

// While the key topic is shown in the active guide, the key lights the cap and starts nothing.
TEST_F(GuideWindowTest, KeyTestLightsWithoutDictatingAndEndsWithTheTopicOrTheWindow) {
    f.make();
    f.start();
    // Set up before the window opens, so that it counts the changes from the opening on. The total
    // is checked at the end.
    QSignalSpy writes(f.model.get(), &AppModel::keyTestOnlyChanged);
    QQuickWindow* window = openGuide();
    ASSERT_TRUE(window);
    // The mode needs the guide to be the active window as well as the key topic. Without this
    // wait, the check after the change of topic could run too early.
    ASSERT_TRUE(activeIs(window));
    EXPECT_FALSE(f.model->keyTestOnly());
    show("key");
    EXPECT_TRUE(f.model->keyTestOnly());
    QQuickItem* cap = item(window, QStringLiteral("liveKeyCap"));
    ASSERT_TRUE(shown(cap));
    EXPECT_FALSE(cap->property("lit").toBool());
    EXPECT_EQ(item(window, QStringLiteral("keyTestStatus"))->property("text").toString(), text("まだ押していません"));
    EXPECT_EQ(item(window, QStringLiteral("keyCapLabel"))->property("text").toString(), text("右の Ctrl"));

    f.pressTrigger();
    EXPECT_TRUE(cap->property("lit").toBool());
    // The window's palette is read as an object with properties, so the test sees the same
    // highlight colour that the QML does.
    QObject* palette = qvariant_cast<QObject*>(window->property("palette"));
    ASSERT_TRUE(palette);
    // Lit in the accent, made dark enough for the white label.
    const QColor face = item(window, QStringLiteral("keyCapFace"))->property("color").value<QColor>();
    // The expected colour is computed with the same function and the live highlight, so it holds
    // under any theme. The contrast check that follows tests the result itself, apart from that
    // function.
    EXPECT_EQ(face, readableOn(palette->property("highlight").value<QColor>(), {QColor(Qt::white)}, QColor(Qt::black)));
    EXPECT_GE(contrastRatio(face, Qt::white), textContrast);
    f.releaseTrigger();
    QCoreApplication::processEvents();
    EXPECT_FALSE(cap->property("lit").toBool());
    EXPECT_EQ(item(window, QStringLiteral("keyTestStatus"))->property("text").toString(),
              text("押せました。このキーで話し始めます"));
    // The dictation was started with f.start(), so a press could have begun listening. The idle
    // phase shows that the key test kept it back, and the same key does begin to listen after the
    // next change of topic.
    EXPECT_EQ(f.model->controller().phase(), Phase::idle);

    // Another topic: the key dictates again.
    show("dictate");
    EXPECT_FALSE(f.model->keyTestOnly());
    f.tap();
    ASSERT_TRUE(settle([&] { return f.model->controller().phase() == Phase::listening; }));
    // Ends the dictation so that the next part starts from idle. The key time is moved on by 0.01
    // with the event, so it is later than the tap before it.
    f.keyboard->keyDown(keycode::escape, 0, f.keyTime += 0.01);
    ASSERT_TRUE(settle([&] { return f.model->controller().phase() == Phase::idle; }));

    // Another window in front: the same.
    show("key");
    EXPECT_TRUE(f.model->keyTestOnly());
    QQuickWindow* settings = f.open(QStringLiteral("settings"));
    ASSERT_TRUE(settings);
    ASSERT_TRUE(activeIs(settings));
    EXPECT_FALSE(f.model->keyTestOnly());
    ASSERT_TRUE(f.open(QStringLiteral("guide")));
    // Compares with the window from the first opening: asking for the guide again must bring that
    // one to the front, not make a second.
    ASSERT_TRUE(activeIs(window));
    EXPECT_TRUE(f.model->keyTestOnly());

    // Closing the guide ends it too.
    window->close();
    ASSERT_TRUE(settle([&] { return !f.model->keyTestOnly(); }));
    // The six are: key topic on, dictate topic off, key topic on, settings in front off, guide in
    // front on, guide closed off. Writes that repeat the current value must not add to them.
    EXPECT_EQ(writes.count(), 6) << "written only when the value changes";
}

TEST_F(GuideWindowTest, KeyTopicForTheFnKeyShowsWhereTheKeyIs) {
    f.defaults.setString(QStringLiteral("key"), QStringLiteral("fn"));
    f.make();
    f.start();
    QQuickWindow* window = openGuide();
    ASSERT_TRUE(window);
    show("key");
    EXPECT_EQ(item(window, QStringLiteral("keyCapLabel"))->property("text").toString(), QStringLiteral("fn"));
    EXPECT_TRUE(shown(item(window, QStringLiteral("fnKeyPlaces"))));
    const QStringList texts = pageTexts(window);
    for (const char* expected : {"fn キーの場所", "fn キーを1回押してみてください。押すと、下のキーが青く光ります。",
                                 "fn キーは、キーボードによって場所が違います。", "ノートパソコン・小さいキーボード", "左下の角",
                                 "テンキー付きのキーボード", "文字のキーとテンキーの間にある、6つの小さなキーの左上",
                                 "fn キーが無いキーボードのときは、「キー・言語・辞書を変える」で右の Super などに変えられます。",
                                 "このページを開いている間は、押しても聞き始めません。"})
        EXPECT_TRUE(texts.contains(text(expected))) << expected;
    // Changes the key while the page is open, so the places, the cap's label and the title must
    // all follow without a reopening.
    f.model->settings().setKey(TriggerKey::rightShift);
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown(item(window, QStringLiteral("fnKeyPlaces"))));
    EXPECT_EQ(item(window, QStringLiteral("keyCapLabel"))->property("text").toString(), text("右の ⇧ Shift"));
    EXPECT_TRUE(pageTexts(window).contains(text("使うキーの場所")));
}

// The practice field's status line follows the dictation; text that arrives ends it.
TEST_F(GuideWindowTest, PracticeStatusFollowsTheDictation) {
    f.make();
    f.start();
    QQuickWindow* window = openGuide();
    ASSERT_TRUE(window);
    show("dictate");
    QQuickItem* field = item(window, QStringLiteral("guidePractice"));
    ASSERT_TRUE(shown(field));
    QQuickItem* placeholder = item(window, QStringLiteral("practicePlaceholder"));
    EXPECT_TRUE(shown(placeholder));
    EXPECT_EQ(placeholder->property("text").toString(), text("ここをクリックしてから、右の Ctrlを押して話します"));
    EXPECT_EQ(field->height(), 96);
    QQuickItem* status = item(window, QStringLiteral("practiceStatus"));
    EXPECT_EQ(status->property("text").toString(), text("上の欄をクリックしてから、右の Ctrlを押します"));

    // Set before the tap, so that the result is ready when the dictation asks for it.
    f.engine->dictation.results = {{QStringLiteral("hello"), true}};
    f.tap();
    ASSERT_TRUE(settle([&] { return f.model->controller().phase() == Phase::listening; }));
    EXPECT_EQ(status->property("text").toString(), text("聞いています。話し終えたら、もう1回右の Ctrlを押します"));
    EXPECT_EQ(item(window, QStringLiteral("practiceStatusIcon"))->property("symbol").toString(), QStringLiteral("waveform"));
    // Audio can be delivered only while a recording is current, hence the test of the pointer
    // first. It comes after the wait for the listening phase and before the tap that ends it.
    ASSERT_TRUE(f.audio->current && f.audio->current->deliver(AudioBuffer::make({48000, 1}, 1024)));
    // Remembers the count so that the wait below sees this dictation's paste, whatever the number
    // was before.
    const int before = f.pastes;
    f.tap();
    ASSERT_TRUE(settle([&] { return f.pastes > before; }));
    // What the paste brings into the field (a real paste lands there in the desktop test).
    field->setProperty("text", QStringLiteral("hello"));
    // The clock has to move after the paste before the controller is awaited at idle.
    f.clock.advance(500ms);
    ASSERT_TRUE(settle([&] { return f.model->controller().phase() == Phase::idle; }));
    // The text was set on the field, not on the model, so this shows that it travels from the
    // field to the model.
    EXPECT_EQ(guide->practice(), QStringLiteral("hello"));
    EXPECT_FALSE(shown(placeholder)) << "the placeholder goes once the field holds text";
    ASSERT_TRUE(settle([&] { return status->property("text").toString() == text("できました。ほかのアプリでも同じように使えます"); }));
    EXPECT_EQ(item(window, QStringLiteral("practiceStatusIcon"))->property("symbol").toString(),
              QStringLiteral("checkmark.circle.fill"));

    // Switches to hold while the window is open, so the status must now speak of letting go
    // instead of a second press. The field is emptied first, so the earlier text no longer counts
    // as a success.
    f.model->settings().setMode(PressMode::hold);
    field->setProperty("text", QString());
    f.pressTrigger();
    ASSERT_TRUE(settle([&] { return f.model->controller().phase() == Phase::listening; }));
    EXPECT_EQ(status->property("text").toString(), text("聞いています。話し終えたら、右の Ctrlを離します"));
    // Escape ends the dictation while the key is still down. The key is released afterwards, once
    // the phase is idle, so that it does not stay pressed.
    f.keyboard->keyDown(keycode::escape, 0, f.keyTime += 0.01);
    ASSERT_TRUE(settle([&] { return f.model->controller().phase() == Phase::idle; }));
    f.releaseTrigger();
}

TEST_F(GuideWindowTest, NextButtonsWalkTheTopicsInOrder) {
    f.make();
    QQuickWindow* window = openGuide();
    ASSERT_TRUE(window);
    const std::vector<std::pair<const char*, const char*>> walk = {
        {"setup", "次へ: 使うキーの場所"},      {"key", "次へ: 話して入力する"},
        {"dictate", "次へ: 文字が入らなかったとき"}, {"retry", "次へ: キー・言語・辞書を変える"},
        {"settings", "次へ: 困ったとき"},
    };
    // Asserts the topic before each click, so a button that leads to the wrong page stops the walk
    // there. The button is looked up on every page rather than kept from the one before.
    for (const auto& [topic, label] : walk) {
        ASSERT_EQ(guide->topic(), QString::fromLatin1(topic));
        QQuickItem* next = item(window, QStringLiteral("nextButton"));
        ASSERT_TRUE(shown(next)) << topic;
        EXPECT_EQ(next->property("text").toString(), text(label));
        ASSERT_TRUE(click(next));
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(guide->topic(), QStringLiteral("trouble"));
    EXPECT_FALSE(shown(item(window, QStringLiteral("nextButton"))));
}

TEST_F(GuideWindowTest, SettingsTopicOpensTheHomeWindowOnItsSections) {
    f.make();
    QQuickWindow* window = openGuide();
    ASSERT_TRUE(window);
    show("settings");
    ASSERT_TRUE(click(item(window, QStringLiteral("openSettingsButton"))));
    EXPECT_EQ(f.model->homeSection(), HomeSection::settings);
    ASSERT_TRUE(click(item(window, QStringLiteral("openDictionaryButton"))));
    EXPECT_EQ(f.model->homeSection(), HomeSection::dictionary);
    // Each click asks for the home window once, also when it was asked for already; only the
    // section differs between the two requests.
    EXPECT_EQ(f.opened, (QStringList{QStringLiteral("home"), QStringLiteral("home")}));
}

// Every topic's texts as the pages show them, in the Linux wording.
TEST_F(GuideWindowTest, EveryTopicShowsItsTexts) {
    // Leaves one setup item open, which makes the dictate page show its notice that the setup is
    // not finished.
    f.accessibility->trusted = false;
    f.make();
    QQuickWindow* window = openGuide();
    ASSERT_TRUE(window);
    const std::vector<std::pair<const char*, std::vector<const char*>>> topics = {
        {"setup", {"初期設定", "Sorane を使う前に、下の項目を済ませます。済んだ項目には ✓ が付きます。", "マイクを許可する",
                   "話した声を聞くために使います。", "アクセシビリティを許可する",
                   "右の Ctrlを押したことを知り、入力欄に文字を入れるために使います。", "音声モデルを用意する"}},
        {"key", {"使うキーの場所", "右の Ctrlを1回押してみてください。押すと、下のキーが青く光ります。", "まだ押していません",
                 "このページを開いている間は、押しても聞き始めません。"}},
        {"dictate", {"話して入力する", "メールやチャットなど、どのアプリの入力欄でも同じように使えます。下の欄で試してみましょう。",
                     "先に「初期設定」を済ませてください。済んでいない項目があります。", "トレイの印は、いまの状態で変わります",
                     "マイクの形: 待っています", "赤い波の形: 聞いています", "「…」: 文字にしています", "10:30",
                     "文字を入れたい欄をクリックします",
                     "右の Ctrlを1回押します。短い音が鳴り、画面の下に青い帯が出ます。声に合わせて白い波線が動きます", "話します",
                     "もう1回右の Ctrlを押すと、話した文章が欄に入ります",
                     "話している途中で Esc キーを押すと、文字を入れずに止めます。話さないまま3分たつと、自動で止めて入れます。"}},
        {"retry", {"文字が入らなかったとき", "最後に話した文章は、あとから入れ直せます。", "入れたい欄をクリックします",
                   "画面の端のトレイで、Sorane の印(マイクの形)をクリックします", "「最後の文をもう一度入れる」を選びます",
                   "入力欄に入れられなかったときは、文章をクリップボードに入れておきます。入れたい欄をクリックして Ctrl+V で貼れます。"}},
        {"settings", {"キー・言語・辞書を変える",
                      "ホームの窓の「設定」と「辞書」で変えられます。ホームの窓は、Sorane のアイコンを押すか、トレイの Sorane の印 →「ホーム…」で開きます。",
                      "使うキー", "fn キー・右の Super・右の Alt・右の Ctrl・右の ⇧ Shift から選べます。", "押し方",
                      "「1回押して始め、もう1回で止める」か「押している間だけ聞く」を選べます。", "話す言語",
                      "日本語・英語・中国語(簡体字)・韓国語・スペイン語から選べます。", "辞書",
                      "ホームの「辞書」で、聞き違える言葉と正しい表記を登録します。入れた文字を入力欄で修正すると、その言葉を「確認待ち」に表示します。「辞書に追加」を押すと登録します。",
                      "ログイン時に起動する", "オンにすると、パソコンを起動したときから使えます。", "設定を開く", "辞書を開く"}},
        {"trouble", {"困ったとき", "よくある困りごとと、その対処法です。", "fn キーを押すと、パソコンの音声入力や絵文字の窓も開く",
                     "「初期設定」の3で、fn キーの動作を「何もしない」にしてください。", "キーを押しても聞き始めない",
                     "トレイの印のマイクにバツが付いているときは、アクセシビリティが許可されていません。「初期設定」の2を済ませてください。ほかの音声入力のアプリが同じキーを使っているときは、どちらかのキーを変えてください。",
                     "キーボードに fn キーが無い", "「キー・言語・辞書を変える」の設定で、右の Super などに変えられます。",
                     "思った言葉にならない",
                     "ホームの「辞書」に登録すると、その表記で入ります。入れた文字を入力欄で修正すると、ホームの「辞書」の「確認待ち」に表示します。「辞書に追加」を押すと、次からその表記で入ります。",
                     "話した声は、どこで文字にしますか",
                     "このパソコンの中で文字にします。文字はクリップボードを通していまの入力欄に入れ、0.5秒後にクリップボードを元の中身に戻します。"}},
    };
    // These are searched for inside every visible text, so one as part of a longer sentence also
    // fails. The expected texts above must instead equal a whole text on the page.
    const QStringList foreignNouns{QStringLiteral("Mac"), QStringLiteral("⌘"), QStringLiteral("⌥"), QStringLiteral("⌃"),
                               QStringLiteral("Command"), QStringLiteral("Option"), QStringLiteral("Finder"),
                               QStringLiteral("メニューバー"), QStringLiteral("ディスクイメージ")};
    for (const auto& [topic, expected] : topics) {
        show(topic);
        const QStringList texts = pageTexts(window);
        for (const char* t : expected) EXPECT_TRUE(texts.contains(text(t))) << topic << ": " << t;
        for (const QString& shownText : texts)
            for (const QString& noun : foreignNouns) EXPECT_FALSE(shownText.contains(noun)) << shownText.toStdString();
    }
    // The sidebar lists the six titles.
    const QStringList sidebar = visibleTexts(item(window, QStringLiteral("guideTopics")));
    for (const char* title : {"初期設定", "使うキーの場所", "話して入力する", "文字が入らなかったとき", "キー・言語・辞書を変える", "困ったとき"})
        EXPECT_TRUE(sidebar.contains(text(title))) << title;
}

// The trouble page sends the user to the setup rows by the numbers the setup page shows them
// with, whether or not the move row comes first.
TEST_F(GuideWindowTest, TroubleAnswersNameTheSetupPagesNumbers) {
    // The move row adds one to each number below it: accessibility goes from 2 to 3 and the fn key
    // from 3 to 4.
    for (const bool translocated : {false, true}) {
        SCOPED_TRACE(translocated ? "translocated" : "in place");
        WindowFixture g;
        g.isTranslocated = translocated;
        g.accessibility->trusted = false;
        g.defaults.setString(QStringLiteral("key"), QStringLiteral("fn"));
        g.fnKey->stored = QVariant(2);
        g.make();
        QQuickWindow* window = g.open(QStringLiteral("guide"));
        ASSERT_TRUE(window);
        auto* model = qobject_cast<GuideModel*>(find(window, QStringLiteral("guideModel")));
        ASSERT_TRUE(model);
        model->setTopic(QStringLiteral("setup"));
        QCoreApplication::processEvents();
        // Takes the first visible text of the row, which for an open item is its number. A row
        // without texts gives an empty string, so the comparison fails instead of reading the
        // front of an empty list.
        const auto badge = [&](const char* row) {
            const QStringList texts = visibleTexts(item(window, QStringLiteral("checkRow_") + QString::fromLatin1(row)));
            return texts.isEmpty() ? QString() : texts.front();
        };
        const QString accessibility = badge("accessibility");
        const QString fnKey = badge("fnKey");
        EXPECT_EQ(accessibility, translocated ? QStringLiteral("3") : QStringLiteral("2"));
        EXPECT_EQ(fnKey, translocated ? QStringLiteral("4") : QStringLiteral("3"));

        model->setTopic(QStringLiteral("trouble"));
        QCoreApplication::processEvents();
        const QStringList texts = visibleTexts(item(window, QStringLiteral("guideDetail")));
        // Built from the number read off the setup page, not from a constant, so the two pages
        // cannot drift apart unnoticed.
        EXPECT_TRUE(texts.contains(text("「初期設定」の") + fnKey + text("で、fn キーの動作を「何もしない」にしてください。")))
            << texts.join('\n').toStdString();
        EXPECT_TRUE(texts.contains(text("トレイの印のマイクにバツが付いているときは、アクセシビリティが許可されていません。「初期設定」の") +
                                   accessibility +
                                   text("を済ませてください。ほかの音声入力のアプリが同じキーを使っているときは、どちらかのキーを変えてください。")));
    }
}

// Screenshots of every topic, light and dark, and what a broken layout would lose.
TEST_F(GuideWindowTest, ScreenshotsOfEveryTopicInBothPalettes) {
    // The palette belongs to the application, not to this window, so it is kept here and restored
    // after the loop for the tests that follow.
    const QPalette original = QGuiApplication::palette();
    for (const char* look : {"light", "dark"}) {
        SCOPED_TRACE(look);
        // The light run sets nothing and uses the palette it finds, so it has to come before the
        // dark one. The palette is changed before the fixture and its window are made.
        if (QString::fromLatin1(look) == QLatin1String("dark")) QGuiApplication::setPalette(darkPalette());
        WindowFixture g;
        g.isTranslocated = true;
        g.audio->status = MicAuthorization::denied;
        g.defaults.setString(QStringLiteral("key"), QStringLiteral("fn"));
        g.fnKey->stored = QVariant(1);
        g.make();
        QQuickWindow* window = g.open(QStringLiteral("guide"));
        ASSERT_TRUE(window);
        auto* model = qobject_cast<GuideModel*>(find(window, QStringLiteral("guideModel")));
        const int sidebarWidth = static_cast<int>(item(window, QStringLiteral("guideTopics"))->width());
        for (GuideTopic topic : allGuideTopics) {
            model->setTopic(rawValue(topic));
            QCoreApplication::processEvents();
            const QImage image = window->grabWindow();
            ASSERT_FALSE(image.isNull());
            EXPECT_TRUE(image.save(screenshotPath(QStringLiteral("guide-%1-%2").arg(rawValue(topic), QString::fromLatin1(look)))));
            const QRect sidebar(0, 0, sidebarWidth, image.height());
            // Starts 20 pixels to the right of the sidebar and ends at the image's edge. With a
            // sidebar of 240 in an image 900 wide, it covers 640 pixels from x 260.
            const QRect page(sidebarWidth + 20, 0, image.width() - sidebarWidth - 20, image.height());
            // A minimum of drawn pixels rather than an exact picture: it catches an empty sidebar
            // or page and still allows for differences in fonts.
            EXPECT_GT(inkPixels(image, sidebar), 300) << "the sidebar holds its titles: " << rawValue(topic).toStdString();
            EXPECT_GT(inkPixels(image, page), 1500) << "the page holds its text: " << rawValue(topic).toStdString();
        }
        // A point near the lower right corner stands for the page's background. Lightness runs
        // from 0 to 255, and the comparison with 128 fails for a light page in the dark run as
        // well as for a dark one in the light run.
        const QColor background = window->grabWindow().pixelColor(window->width() - 5, window->height() - 5);
        EXPECT_EQ(background.lightness() < 128, QString::fromLatin1(look) == QLatin1String("dark"));
    }
    QGuiApplication::setPalette(original);
}

// Every text of every topic and of the settings window reads on its background (4.5:1, large
// text 3:1), measured on the screenshots: in the light palette, and in a dark one that leaves
// the links and placeholders at Qt's light defaults, as desktop themes do.
TEST_F(GuideWindowTest, EveryTextReadsInLightAndDark) {
    const QPalette original = QGuiApplication::palette();
    for (const char* look : {"light", "dark"}) {
        SCOPED_TRACE(look);
        // Sets the palette in both runs, so neither depends on what the other left behind.
        QGuiApplication::setPalette(QString::fromLatin1(look) == QLatin1String("dark") ? testing::desktopDarkPalette() : original);
        WindowFixture g;
        g.isTranslocated = true;
        g.audio->status = MicAuthorization::denied;
        g.defaults.setString(QStringLiteral("key"), QStringLiteral("fn"));
        g.fnKey->stored = QVariant(1);
        g.make();
        g.model->vocabulary().addCandidates({{QStringLiteral("すら"), QStringLiteral("Sora")}}, 0);
        QQuickWindow* window = g.open(QStringLiteral("guide"));
        ASSERT_TRUE(window);
        window->resize(window->width(), 1400);  // every topic whole
        auto* model = qobject_cast<GuideModel*>(find(window, QStringLiteral("guideModel")));
        // Saves and measures the same image, so a failure can be looked up in its screenshot.
        // Pending events run first, so that the image shows the new topic or size.
        const auto check = [&](QQuickWindow* w, const QString& name) {
            QCoreApplication::processEvents();
            const QImage image = w->grabWindow();
            EXPECT_TRUE(image.save(screenshotPath(QStringLiteral("contrast-") + name + u'-' + QString::fromLatin1(look))));
            const std::vector<testing::TextContrast> measured = testing::measureTexts(w, image);
            // Guards the loop below, which would pass without checking anything if no texts were
            // found.
            EXPECT_GT(measured.size(), 5u) << name.toStdString();
            // Each text brings its own limit, since large text needs less contrast than small
            // text.
            for (const testing::TextContrast& t : measured)
                EXPECT_GE(t.ratio, t.needed) << name.toStdString() << ": " << testing::describe(t);
        };
        for (GuideTopic topic : allGuideTopics) {
            model->setTopic(rawValue(topic));
            check(window, QStringLiteral("guide-") + rawValue(topic));
        }
        QQuickWindow* settings = g.open(QStringLiteral("settings"));
        ASSERT_TRUE(settings);
        settings->resize(settings->width(), 1400);
        check(settings, QStringLiteral("settings"));
    }
    QGuiApplication::setPalette(original);
}

}  // namespace
}  // namespace sorane

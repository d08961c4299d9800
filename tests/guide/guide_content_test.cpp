/*
 * Checks the wording, order and state of what the setup guide and the settings show, without
 * opening a window. The checklist tests fill a SetupFacts, pass it to setupChecklist() and compare
 * the rows it returns; the others call the text functions directly with a key, mode, topic or
 * state. Expected strings are literals, so a change of wording must be made here as well. Tests
 * share only the small helpers below, and facts that a test leaves unset keep their defaults,
 * which some expectations rest on.
 */
#include "app/app_model.h"
#include "audio/speech_model_choice.h"
#include "ui/guide_content.h"
#include "ui/settings_content.h"

#include <QDir>
#include <gtest/gtest.h>

namespace sorane {

// GoogleTest finds this by argument-dependent lookup when it prints a row in a failure, so it
// stays outside the unnamed namespace below. A missing button or hint prints as "-".
void PrintTo(const CheckRow& row, std::ostream* out) {
    *out << row.number << " " << rawValue(row.kind).toStdString() << " done=" << row.done
         << " button=" << row.buttonTitle.value_or(QStringLiteral("-")).toStdString()
         << " hint=" << row.hint.value_or(QStringLiteral("-")).toStdString();
}

namespace {

using Phase = VoiceInputController::Phase;

QString text(const char* utf8) { return QString::fromUtf8(utf8); }
// Wraps the text in an optional, to compare with optional fields such as buttonTitle: an expected
// text then also fails against a field that is not set, without dereferencing it.
std::optional<QString> some(const char* utf8) { return QString::fromUtf8(utf8); }

// Facts with which every row of the checklist is done. The key is a parameter because it decides
// whether the fn-key row exists at all; fnUsage is set for either key and has no effect without
// fn.
SetupFacts allDone(TriggerKey key) {
    SetupFacts facts;
    facts.microphone = MicAuthorization::authorized;
    facts.accessibilityTrusted = true;
    facts.accessibilityPrompted = true;
    facts.key = key;
    facts.fnUsage = FnUsage::doNothing;
    facts.modelState = ModelState::installed();
    facts.setupComplete = true;
    return facts;
}

// Reduces the rows to their kinds, so that one comparison covers which rows exist, how many there
// are and their order.
std::vector<CheckRowKind> kinds(const std::vector<CheckRow>& rows) {
    std::vector<CheckRowKind> out;
    for (const CheckRow& row : rows) out.push_back(row.kind);
    return out;
}

// Returns a reference into the vector it is given. Callers that pass the temporary from
// setupChecklist() must copy the row or use it within the same expression, or the reference
// dangles.
const CheckRow& rowOf(const std::vector<CheckRow>& rows, CheckRowKind kind) {
    for (const CheckRow& row : rows)
        if (row.kind == kind) return row;
    // GoogleTest reports the exception as a failure of the running test, so a missing row does not
    // lead to reading past the end.
    throw std::logic_error("no such row");
}

// Settings that could not be opened at a pane: that pane's row says what to open instead, and
// only that row.
TEST(GuideChecklist, RowOfAPaneThatDidNotOpenSaysWhatToOpen) {
    SetupFacts facts;
    // The fn key is needed here: without it there would be no fn-key row to carry the keyboard
    // pane's error.
    facts.key = TriggerKey::fn;
    facts.fnUsage = FnUsage::emoji;
    facts.accessibilityPrompted = true;
    facts.microphone = MicAuthorization::denied;
    const struct Case {
        QString pane;
        CheckRowKind row;
        const char* opens;
    } cases[] = {
        {AppModel::microphonePaneAddress, CheckRowKind::microphone, "サウンドの設定"},
        {AppModel::accessibilityPaneAddress, CheckRowKind::accessibility, "アクセシビリティ(支援技術)をオンに"},
        {AppModel::keyboardPaneAddress, CheckRowKind::fnKey, "キーボードの設定"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pane.toStdString());
        // The same facts are reused and only the failed pane changes, so each pass also shows that
        // the error of the pane before is gone.
        facts.settingsPaneFailure = c.pane;
        for (const CheckRow& row : setupChecklist(facts)) {
            if (row.kind == c.row) {
                // An assertion, not an expectation, because the next lines dereference the
                // optional.
                ASSERT_TRUE(row.error);
                EXPECT_TRUE(row.error->startsWith(text("このデスクトップの設定は、ここからは開けません。")));
                EXPECT_TRUE(row.error->contains(text(c.opens))) << row.error->toStdString();
            } else {
                EXPECT_FALSE(row.error);
            }
        }
    }
    // An empty address means no pane failed, and then no row has an error.
    facts.settingsPaneFailure.clear();
    for (const CheckRow& row : setupChecklist(facts)) EXPECT_FALSE(row.error);
}

// The first start from a download folder: every row is open, the move row comes first.
TEST(GuideChecklist, TranslocatedFirstStartWithTheFnKey) {
    SetupFacts facts;
    facts.translocated = true;
    facts.microphone = MicAuthorization::notDetermined;
    facts.key = TriggerKey::fn;
    facts.fnUsage = FnUsage::changeInputSource;
    facts.modelState = ModelState::missing();
    const std::vector<CheckRow> rows = setupChecklist(facts);
    // Asserted before the rows are read by index: with a row missing, rows[4] would be out of
    // range.
    ASSERT_EQ(kinds(rows), (std::vector{CheckRowKind::move, CheckRowKind::microphone, CheckRowKind::accessibility,
                                        CheckRowKind::fnKey, CheckRowKind::speechModel}));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Numbers start at 1 and follow the order shown, so the move row is 1 and the speech model
        // is 5.
        EXPECT_EQ(rows[i].number, static_cast<int>(i) + 1);
        EXPECT_FALSE(rows[i].done) << rows[i].number;
    }
    EXPECT_EQ(rows[0].title, text("アプリケーションフォルダに移す"));
    EXPECT_EQ(rows[0].detail, text("いまはアプリケーションフォルダの外(ダウンロードフォルダや一時フォルダ、取り外せるドライブ)から"
                                   "開いているため、一時的な場所でアプリが動いています。このままでは、アクセシビリティを許可しても"
                                   "有効になりません。"));
    EXPECT_EQ(rows[0].buttonTitle, some("アプリケーションフォルダに移す"));
    EXPECT_EQ(rows[0].hint, some("移したあと、自動で開き直します。"));
    EXPECT_EQ(rows[0].error, std::nullopt);
    EXPECT_EQ(rows[1].buttonTitle, some("許可する"));
    EXPECT_EQ(rows[1].hint, some("確認の窓が出たら「許可」を押します。"));
    EXPECT_EQ(rows[2].detail, text("fn キーを押したことを知り、入力欄に文字を入れるために使います。"));
    // No button while translocated: the hint sends the user to step 1 first, because a permission
    // given now would not take effect.
    EXPECT_EQ(rows[2].buttonTitle, std::nullopt);
    EXPECT_EQ(rows[2].hint, some("先に1の「アプリケーションフォルダに移す」を済ませてください。"));
    EXPECT_EQ(rows[3].title, text("fn キーの動作を「何もしない」にする"));
    EXPECT_EQ(rows[3].detail, text("いまは「入力ソースを変更」です。このままだと、fn キーを押すたびに入力ソースの切り替えも動きます。"));
    EXPECT_EQ(rows[3].buttonTitle, some("キーボードの設定を開く"));
    EXPECT_EQ(rows[3].hint, some("開いた画面の「🌐キーを押して」を「何もしない」にします。"));
    EXPECT_EQ(rows[4].detail, text("日本語を文字にするための部品です。モデル: 標準 (whisper-small, 971 MB)。自動で取得します。"
                                   "いまの状態: まだ取得していません"));
    EXPECT_EQ(rows[4].buttonTitle, some("取得する"));
    EXPECT_EQ(rows[4].hint, std::nullopt);
    // There is no ready line while rows are still open.
    EXPECT_EQ(setupReadyLine(facts), std::nullopt);

    // Trusted does not count while translocated: the permission would not stick.
    facts.accessibilityTrusted = true;
    EXPECT_FALSE(rowOf(setupChecklist(facts), CheckRowKind::accessibility).done);

    // The reason is appended to a fixed sentence and appears on the move row, which is the first
    // one.
    facts.moveError = QStringLiteral("ホームフォルダに書き込めません");
    EXPECT_EQ(setupChecklist(facts)[0].error, some("移せませんでした。ホームフォルダに書き込めません"));
}

TEST(GuideChecklist, InstalledWithAnotherKeyHasNoMoveOrFnRow) {
    // The defaults stand for an app that is already in its place: translocated is not set, so
    // there is no move row and the microphone gets number 1.
    SetupFacts facts;
    facts.key = TriggerKey::rightOption;
    facts.fnUsage = FnUsage::emoji;  // no matter without the fn key
    const std::vector<CheckRow> rows = setupChecklist(facts);
    ASSERT_EQ(kinds(rows), (std::vector{CheckRowKind::microphone, CheckRowKind::accessibility, CheckRowKind::speechModel}));
    EXPECT_EQ(rows[0].number, 1);
    EXPECT_EQ(rows[1].number, 2);
    EXPECT_EQ(rows[2].number, 3);
    // The detail names the chosen key by its label on screen, so rightOption reads as 右の Alt.
    EXPECT_EQ(rows[1].detail, text("右の Altを押したことを知り、入力欄に文字を入れるために使います。"));
}

TEST(GuideChecklist, AllDoneRowsAndTheReadyLine) {
    // The fn key adds one row, hence 4 instead of 3. The ready line names fn itself, but calls any
    // other key tested here just 使うキー.
    struct Case {
        TriggerKey key;
        std::size_t rows;
        const char* ready;
    } cases[] = {
        {TriggerKey::rightControl, 3, "準備ができました。次は使うキーの場所を確認します。"},
        {TriggerKey::fn, 4, "準備ができました。次は fn キーの場所を確認します。"},
    };
    for (const Case& c : cases) {
        const std::vector<CheckRow> rows = setupChecklist(allDone(c.key));
        // The count comes first: the loop below would pass without checking anything if the list
        // were empty.
        ASSERT_EQ(rows.size(), c.rows);
        for (const CheckRow& row : rows) EXPECT_TRUE(row.done) << rawValue(row.kind).toStdString();
        EXPECT_EQ(setupReadyLine(allDone(c.key)), some(c.ready));
    }
    // A finished fn row states the setting as it is now, without the warning about side effects.
    EXPECT_EQ(rowOf(setupChecklist(allDone(TriggerKey::fn)), CheckRowKind::fnKey).detail, text("「何もしない」になっています。"));
    EXPECT_EQ(rowOf(setupChecklist(allDone(TriggerKey::fn)), CheckRowKind::speechModel).buttonTitle, std::nullopt);
}

TEST(GuideChecklist, MicrophoneRowPerAuthorization) {
    // Restricted and denied read alike, since both are solved in the system's settings. Only
    // notDetermined offers the permission prompt. The authorized row is done but still has its
    // button and hint.
    struct Case {
        MicAuthorization status;
        bool done;
        const char* button;
        const char* hint;
    } cases[] = {
        {MicAuthorization::notDetermined, false, "許可する", "確認の窓が出たら「許可」を押します。"},
        {MicAuthorization::restricted, false, "システム設定を開く", "マイクをつなぎ、サウンドの設定で入力の装置に選びます。"},
        {MicAuthorization::denied, false, "システム設定を開く", "マイクをつなぎ、サウンドの設定で入力の装置に選びます。"},
        {MicAuthorization::authorized, true, "システム設定を開く", "確認の窓が出たら「許可」を押します。"},
    };
    for (const Case& c : cases) {
        SetupFacts facts;
        facts.microphone = c.status;
        // A copy, because the list it comes from is destroyed at the end of this statement.
        const CheckRow row = rowOf(setupChecklist(facts), CheckRowKind::microphone);
        EXPECT_EQ(row.done, c.done) << int(c.status);
        EXPECT_EQ(row.buttonTitle, some(c.button)) << int(c.status);
        EXPECT_EQ(row.hint, some(c.hint)) << int(c.status);
    }
}

// Having shown the prompt changes the button from asking for permission to opening the settings.
// It does not complete the row: accessibilityTrusted is left unset, so done stays false in both
// passes.
TEST(GuideChecklist, AccessibilityButtonFollowsTheFirstPrompt) {
    for (bool prompted : {false, true}) {
        SetupFacts facts;
        facts.accessibilityPrompted = prompted;
        const CheckRow row = rowOf(setupChecklist(facts), CheckRowKind::accessibility);
        EXPECT_EQ(row.buttonTitle, some(prompted ? "システム設定を開く" : "許可する"));
        EXPECT_EQ(row.hint, some("デスクトップのアクセシビリティ(支援技術)をオンにします。"));
        EXPECT_FALSE(row.done);
    }
}

TEST(GuideChecklist, SpeechModelRowPerState) {
    // The button column only says whether there is a button. There is none while checking, when it
    // is not known whether the model is there, and none once it is installed.
    struct Case {
        ModelState state;
        bool done;
        bool button;
        const char* stateText;
    } cases[] = {
        {ModelState::checking(), false, false, "確認しています"},
        {ModelState::missing(), false, true, "まだ取得していません"},
        {ModelState::installing(), false, true, "取得しています…"},  // 「中止」
        {ModelState::installing(312'000'000, 967'000'000), false, true, "取得しています… 312 / 967 MB"},
        {ModelState::installed(), true, false, "取得済み"},
        {ModelState::failed(QStringLiteral("つながりません")), false, true, "取得できませんでした(つながりません)"},
    };
    for (const Case& c : cases) {
        SetupFacts facts;
        // The language changes only the first word of the detail, from 日本語 to 英語; the model named
        // stays the same. Progress is in decimal megabytes: 312'000'000 of 967'000'000 bytes reads
        // 312 / 967 MB. Without byte counts the numbers are left out.
        facts.language = InputLanguage::en;
        facts.modelState = c.state;
        const CheckRow row = rowOf(setupChecklist(facts), CheckRowKind::speechModel);
        EXPECT_EQ(row.done, c.done) << c.stateText;
        EXPECT_EQ(row.buttonTitle.has_value(), c.button) << c.stateText;
        EXPECT_EQ(row.detail, text("英語を文字にするための部品です。モデル: 標準 (whisper-small, 971 MB)。自動で取得します。"
                                   "いまの状態: ") + text(c.stateText));
    }
}

// The row names the chosen model as the settings list it, with the size the hub announced.
TEST(GuideChecklist, SpeechModelRowNamesTheChosenModel) {
    // An empty stored value reads the same as whisper-small, the default. An absolute path is
    // shown as the user's own folder, and a repository that is not among the options appears as
    // its bare name, without a label or a size.
    const struct Case {
        const char* stored;
        const char* name;
    } cases[] = {
        {"", "標準 (whisper-small, 971 MB)"},
        {"openai/whisper-small", "標準 (whisper-small, 971 MB)"},
        {"openai/whisper-base", "速さ優先 (whisper-base, 294 MB)"},
        {"openai/whisper-large-v3-turbo", "精度優先 (whisper-large-v3-turbo, 1622 MB)"},
        {"openai/whisper-medium", "大きいモデル (whisper-medium, 3059 MB)"},
        {"/home/someone/models/whisper-tiny", "自分のフォルダ (/home/someone/models/whisper-tiny)"},
        {"someone/whisper-ja", "someone/whisper-ja"},
    };
    std::map<QString, qint64> hubSizes;
    // Uses the sizes the options carry as if the hub had sent them, so the picker's names can be
    // compared with the row's, size included.
    for (const SpeechModelOption& option : speechModelOptions()) hubSizes[option.repo] = option.downloadBytes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        SetupFacts facts;
        facts.speechModel = text(c.stored);
        facts.modelState = ModelState::installed();
        EXPECT_EQ(rowOf(setupChecklist(facts), CheckRowKind::speechModel).detail,
                  text("日本語を文字にするための部品です。モデル: ") + text(c.name) + text("。自動で取得します。いまの状態: 取得済み"));
        // The settings' picker lists the same name, once the hub has told the sizes.
        const int index = speechModelChoiceIndex(text(c.stored));
        // A negative index means the picker has no entry for this value, so there is no name to
        // compare.
        if (index >= 0) {
            // Passed only for an absolute path; for the other values the picker is asked without a
            // folder of the user's own.
            const QString ownFolder = QDir::isAbsolutePath(text(c.stored)) ? text(c.stored) : QString();
            EXPECT_EQ(speechModelChoiceNames(hubSizes, ownFolder).at(index), text(c.name));
        }
    }
}

TEST(GuideChecklist, FnRowNamesWhatTheFnKeyAlsoDoes) {
    // Each detail quotes the current setting and then names what else would happen on a press.
    // Only doNothing completes the row.
    struct Case {
        FnUsage usage;
        const char* detail;
    } cases[] = {
        {FnUsage::changeInputSource, "いまは「入力ソースを変更」です。このままだと、fn キーを押すたびに入力ソースの切り替えも動きます。"},
        {FnUsage::emoji, "いまは「絵文字と記号を表示」です。このままだと、fn キーを押すたびに絵文字と記号の窓も動きます。"},
        {FnUsage::dictation, "いまは「音声入力を開始」です。このままだと、fn キーを押すたびにパソコンの音声入力も動きます。"},
        {FnUsage::doNothing, "「何もしない」になっています。"},
    };
    for (const Case& c : cases) {
        SetupFacts facts;
        // Needed for the row to exist: with another key rowOf() would throw.
        facts.key = TriggerKey::fn;
        facts.fnUsage = c.usage;
        const CheckRow row = rowOf(setupChecklist(facts), CheckRowKind::fnKey);
        EXPECT_EQ(row.detail, text(c.detail));
        EXPECT_EQ(row.done, c.usage == FnUsage::doNothing);
    }
}

TEST(GuideTopics, TitlesIconsAndTheNextButton) {
    // The table is in the order of the guide. Each next label is 次へ: followed by the title of the
    // row after it, so renaming one topic changes two entries here. The last topic has an empty
    // label.
    struct Case {
        GuideTopic topic;
        const char* title;
        const char* icon;
        const char* next;
    } cases[] = {
        {GuideTopic::setup, "初期設定", "checklist", "次へ: 使うキーの場所"},
        {GuideTopic::key, "使うキーの場所", "keyboard", "次へ: 話して入力する"},
        {GuideTopic::dictate, "話して入力する", "mic", "次へ: 文字が入らなかったとき"},
        {GuideTopic::retry, "文字が入らなかったとき", "arrow.uturn.backward", "次へ: キー・言語・辞書を変える"},
        {GuideTopic::settings, "キー・言語・辞書を変える", "gearshape", "次へ: 困ったとき"},
        {GuideTopic::trouble, "困ったとき", "questionmark.circle", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(guideTopicTitle(c.topic, TriggerKey::rightControl), text(c.title));
        EXPECT_EQ(guideTopicIcon(c.topic), text(c.icon));
        EXPECT_EQ(guideNextLabel(c.topic, TriggerKey::rightControl), text(c.next));
        // The page's header and the list of topics must show the same title.
        EXPECT_EQ(guideHeader(c.topic, TriggerKey::rightControl).title, text(c.title));
    }
    EXPECT_EQ(nextGuideTopic(GuideTopic::trouble), std::nullopt);
    // With the fn key the topic's title names it, and the label that leads there changes along
    // with it.
    EXPECT_EQ(guideTopicTitle(GuideTopic::key, TriggerKey::fn), text("fn キーの場所"));
    EXPECT_EQ(guideNextLabel(GuideTopic::setup, TriggerKey::fn), text("次へ: fn キーの場所"));
    // The lead sentence is the same for both keys apart from the key's name.
    EXPECT_EQ(guideHeader(GuideTopic::key, TriggerKey::rightShift).lead,
              text("右の ⇧ Shiftを1回押してみてください。押すと、下のキーが青く光ります。"));
    EXPECT_EQ(guideHeader(GuideTopic::key, TriggerKey::fn).lead,
              text("fn キーを1回押してみてください。押すと、下のキーが青く光ります。"));
}

TEST(GuideKeyTest, KeyCapAndStatus) {
    EXPECT_EQ(liveKeyCapText(TriggerKey::fn), (KeyCapText{QStringLiteral("fn"), {}}));
    EXPECT_EQ(liveKeyCapText(TriggerKey::rightCommand), (KeyCapText{text("右の Super"), {}}));
    // Up to three characters get the large size and longer labels the small one: abc gives 24,
    // abcd gives 15. Characters are counted as the reader sees them. In the last label the
    // combining mark U+3099 joins the letter before it, so it counts as three although the string
    // holds more code units.
    struct Case {
        const char* label;
        int points;
    } sizes[] = {{"fn", 24}, {"右Alt", 15}, {"右の Ctrl", 15}, {"abc", 24}, {"abcd", 15}, {"が\u3099ab", 24}};
    for (const Case& c : sizes) EXPECT_EQ(keyCapLabelPointSize(text(c.label)), c.points) << c.label;
    EXPECT_EQ(keyTestStatus(false), text("まだ押していません"));
    EXPECT_EQ(keyTestStatus(true), text("押せました。このキーで話し始めます"));
}

TEST(GuidePractice, StepsAndPlaceholderByModeAndKey) {
    // Holding takes three steps, as releasing the key ends the dictation. Toggling takes four,
    // with a second press at the end. The key's name is inserted in each step that mentions it.
    EXPECT_EQ(dictateSteps(PressMode::hold, TriggerKey::rightControl),
              (QStringList{text("文字を入れたい欄をクリックします"),
                           text("右の Ctrlを押したまま話します。画面の下に青い帯が出て、声に合わせて白い波線が動きます"),
                           text("右の Ctrlを離すと、話した文章が欄に入ります")}));
    EXPECT_EQ(dictateSteps(PressMode::toggle, TriggerKey::fn),
              (QStringList{text("文字を入れたい欄をクリックします"),
                           text("fn キーを1回押します。短い音が鳴り、画面の下に青い帯が出ます。声に合わせて白い波線が動きます"),
                           text("話します"), text("もう1回fn キーを押すと、話した文章が欄に入ります")}));
    EXPECT_EQ(practicePlaceholder(TriggerKey::rightControl), text("ここをクリックしてから、右の Ctrlを押して話します"));
}

// The status line's cases are tried in order: a filled field only counts once the dictation is over.
TEST(GuidePractice, StatusLineInItsOrder) {
    // The filled field is given with idle, listening and finishing, and only idle turns green:
    // that shows the phase is looked at before the text. The two listening rows differ in how the
    // dictation ends, by releasing the key or by pressing it again.
    struct Case {
        const char* practice;
        Phase phase;
        PressMode mode;
        const char* icon;
        const char* text;
        StatusTone tone;
    } cases[] = {
        {"こんにちは", Phase::idle, PressMode::toggle, "checkmark.circle.fill", "できました。ほかのアプリでも同じように使えます",
         StatusTone::green},
        {"", Phase::idle, PressMode::hold, "cursorarrow.click", "上の欄をクリックしてから、右の Ctrlを押します",
         StatusTone::secondary},
        {"", Phase::listening, PressMode::hold, "waveform", "聞いています。話し終えたら、右の Ctrlを離します",
         StatusTone::secondary},
        {"こんにちは", Phase::listening, PressMode::toggle, "waveform", "聞いています。話し終えたら、もう1回右の Ctrlを押します",
         StatusTone::secondary},
        {"こんにちは", Phase::finishing, PressMode::toggle, "ellipsis", "文字にしています…", StatusTone::secondary},
    };
    for (const Case& c : cases) {
        const PracticeStatus status = practiceStatus(text(c.practice), c.phase, c.mode, TriggerKey::rightControl);
        EXPECT_EQ(status, (PracticeStatus{text(c.icon), text(c.text), c.tone})) << c.text;
    }
}

TEST(SettingsContent, RowsAndConditions) {
    EXPECT_EQ(fnUsageNowText(FnUsage::emoji), text("いまは「絵文字と記号を表示」"));
    struct ModelCase {
        // This is not the same rule as the checklist's button: here a fetch is offered while
        // checking and not while installing, whereas the row has no button while checking and
        // keeps one while installing, to cancel.
        ModelState::Case state;
        bool offered;
    } models[] = {{ModelState::Case::checking, true},  {ModelState::Case::missing, true},
                  {ModelState::Case::installing, false}, {ModelState::Case::installed, false},
                  {ModelState::Case::failed, true}};
    for (const ModelCase& c : models) EXPECT_EQ(modelFetchOffered(c.state), c.offered) << int(c.state);
    EXPECT_EQ(entryCountText(12), text("12 件"));
    EXPECT_EQ(entryCountText(0), text("0 件"));
    // No value and zero both give no notice, so the settings never show a line about 0 words.
    EXPECT_EQ(candidateNotice(std::nullopt), std::nullopt);
    EXPECT_EQ(candidateNotice(0), std::nullopt);
    EXPECT_EQ(candidateNotice(2), some("確認待ちの言葉が 2 件あります。「辞書を開く」から、辞書に追加するかを決めます。"));
    EXPECT_TRUE(microphoneAwaitingAnswer(MicAuthorization::notDetermined));
    // The two functions are not opposites: for restricted and denied both are false, since the
    // question was settled without a grant.
    for (MicAuthorization status : {MicAuthorization::restricted, MicAuthorization::denied, MicAuthorization::authorized}) {
        EXPECT_FALSE(microphoneAwaitingAnswer(status));
        EXPECT_EQ(microphoneGranted(status), status == MicAuthorization::authorized);
    }
}

TEST(SettingsContent, WindowHeightFollowsTheScreen) {
    // The height is the available height less 60, but at least 420: 1000 gives 940, 481 gives 421,
    // and 400 would give 340 and is raised to 420. An unknown height gives 740, which is not the
    // same as a height of 0.
    struct Case {
        std::optional<int> available;
        int maxHeight;
    } cases[] = {{400, 420}, {1000, 940}, {480, 420}, {481, 421}, {0, 420}, {std::nullopt, 740}};
    // The -1 only marks the case without a height in a failure message.
    for (const Case& c : cases) EXPECT_EQ(settingsFrameMaxHeight(c.available), c.maxHeight) << c.available.value_or(-1);
    EXPECT_EQ(settingsFrameWidth, 520);
}

}  // namespace
}  // namespace sorane

namespace sorane {
namespace {

// A Wayland session adds one row before the speech model: done once the input method addon
// runs or the desktop's shortcut is bound; its detail says what reaches the windows now.
TEST(GuideChecklist, WaylandRowFollowsTheAddonAndTheShortcut) {
    // When shown is false the row must be absent, and done and detail are not looked at.
    struct Case {
        const char* name;
        DesktopSession session;
        bool shown;
        bool done;
        const char* detail;
    };
    const std::vector<Case> cases = {
        {"X11", {}, false, false, ""},
        {"Wayland, nothing yet", {.wayland = true}, true, false,
         "いまは、右の Ctrlも話した文章も、X11 で動くアプリの窓にしか届きません。"},
        {"Wayland with the shortcut", {.wayland = true, .shortcut = QStringLiteral("Ctrl+Alt+D")}, true, true,
         "ショートカット「Ctrl+Alt+D」で、どの窓でも音声入力を始めたり終えたりできます。右の Ctrlは X11 で動くアプリの窓でしか届きません。"},
        {"Wayland with the addon", {.wayland = true, .inputMethodKeys = true}, true, true,
         "入力メソッドのアドオンが動いています。右の Ctrlと話した文章は、どの窓の入力欄にも届きます。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from finished facts with a key other than fn, so there is neither a move row nor
        // an fn row and the Wayland row is third whenever it appears.
        SetupFacts facts = allDone(TriggerKey::rightControl);
        facts.session = c.session;
        const std::vector<CheckRow> rows = setupChecklist(facts);
        if (!c.shown) {
            EXPECT_EQ(kinds(rows), (std::vector{CheckRowKind::microphone, CheckRowKind::accessibility, CheckRowKind::speechModel}));
            continue;
        }
        ASSERT_EQ(kinds(rows), (std::vector{CheckRowKind::microphone, CheckRowKind::accessibility,
                                            CheckRowKind::waylandKeys, CheckRowKind::speechModel}));
        const CheckRow& row = rows[2];
        EXPECT_EQ(row.number, 3);
        EXPECT_EQ(row.done, c.done);
        EXPECT_EQ(row.detail, text(c.detail));
        // The program cannot do this step for the user, so there is no button; the hint names the
        // command to bind, and it stays when the row is done.
        EXPECT_FALSE(row.buttonTitle.has_value());
        ASSERT_TRUE(row.hint.has_value());
        EXPECT_TRUE(row.hint->contains(QStringLiteral("「sorane -toggle」")));
        // The stored name of the kind must lead back to the same kind.
        EXPECT_EQ(checkRowKindFromRaw(rawValue(row.kind)), CheckRowKind::waylandKeys);
    }
}

// The trouble answers name the setup rows by the numbers the checklist gives them: the move
// row moves both down. The fn-key row shows only with the fn key; without it, the answer names
// the number the row takes once the fn key is chosen.
TEST(GuideTrouble, AnswersNameTheChecklistsNumbers) {
    // Translocated with the fn key, the rows are move 1, microphone 2, accessibility 3 and fn 4;
    // without the move row the last two are 3 and 2 for fn and accessibility. The Wayland case has
    // the same numbers as the one before it, because that row comes after both.
    const struct Case {
        const char* name;
        bool translocated;
        TriggerKey key;
        bool wayland;
        const char* fnStep;
        const char* accessibilityStep;
    } cases[] = {
        {"fn key", false, TriggerKey::fn, false, "3", "2"},
        {"fn key, translocated", true, TriggerKey::fn, false, "4", "3"},
        {"fn key, translocated, Wayland", true, TriggerKey::fn, true, "4", "3"},
        {"right Ctrl", false, TriggerKey::rightControl, false, "3", "2"},
        {"right Ctrl, translocated", true, TriggerKey::rightControl, false, "4", "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The other facts stay at their defaults: the numbers depend on which rows exist, not on
        // which are done.
        SetupFacts facts;
        facts.translocated = c.translocated;
        facts.key = c.key;
        facts.session.wayland = c.wayland;
        const std::vector<GuideQuestion> questions = troubleQuestions(facts);
        ASSERT_EQ(questions.size(), 5u);
        EXPECT_EQ(questions[0].question, text("fn キーを押すと、パソコンの音声入力や絵文字の窓も開く"));
        EXPECT_EQ(questions[0].answer,
                  text("「初期設定」の") + text(c.fnStep) + text("で、fn キーの動作を「何もしない」にしてください。"));
        EXPECT_EQ(questions[1].question, text("キーを押しても聞き始めない"));
        EXPECT_EQ(questions[1].answer,
                  text("トレイの印のマイクにバツが付いているときは、アクセシビリティが許可されていません。「初期設定」の") +
                      text(c.accessibilityStep) +
                      text("を済ませてください。ほかの音声入力のアプリが同じキーを使っているときは、どちらかのキーを変えてください。"));
        // The numbers are the checklist's own.
        EXPECT_EQ(QString::number(rowOf(setupChecklist(facts), CheckRowKind::accessibility).number), text(c.accessibilityStep));
        // Without the fn key the checklist has no such row and rowOf() would throw, so the number
        // in the answer is compared with the literal only.
        if (c.key == TriggerKey::fn) {
            EXPECT_EQ(QString::number(rowOf(setupChecklist(facts), CheckRowKind::fnKey).number), text(c.fnStep));
        }
    }
}

TEST(SettingsContent, WaylandRowOnlyInAWaylandSession) {
    // A default session is not a Wayland one, and the settings then have no row at all.
    EXPECT_FALSE(waylandRow({}).has_value());
    // With neither the addon nor a shortcut, the note must name both ways out: switching on the
    // addon and binding the command.
    const auto missing = waylandRow({.wayland = true});
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->status, text("キーは X11 で動くアプリの窓でしか届きません"));
    EXPECT_FALSE(missing->ok);
    EXPECT_TRUE(missing->note.contains(QStringLiteral("「Sorane」をオンに")));
    EXPECT_TRUE(missing->note.contains(QStringLiteral("「sorane -toggle」")));
    // With both in place the status speaks of the addon, and the shortcut is mentioned only in the
    // note, as a second way to start and stop.
    const auto running = waylandRow({.wayland = true, .inputMethodKeys = true, .shortcut = QStringLiteral("Super+D")});
    ASSERT_TRUE(running.has_value());
    EXPECT_EQ(running->status, text("入力メソッドのアドオンが動いています"));
    EXPECT_TRUE(running->ok);
    EXPECT_EQ(running->note, text("キーと文字は、fcitx5 を通してどの窓の入力欄にも届きます。ショートカット「Super+D」でも、"
                                  "音声入力を始めたり終えたりできます。"));
}

}  // namespace
}  // namespace sorane

/*
 * Turns plain values (a topic, the trigger key, the press mode, a SetupFacts snapshot) into the
 * guide's texts, icon names and checklist rows, keeping no state between calls. setupChecklist is
 * the centre: it picks the rows that apply, has a helper build each one, and numbers them last.
 * troubleQuestions runs the same checklist again to quote row numbers, so its answers follow a
 * change in the order of rows. Nothing is carried out here: a row only carries texts and a kind,
 * and the caller turns the kind's raw name back into a CheckRowKind to act on it.
 */
#include "ui/guide_content.h"

#include "app/app_model.h"

#include "text/unicode/unicode.h"
#include "ui/settings_content.h"

namespace sorane {

using Phase = VoiceInputController::Phase;

// Sentences below join this name directly to a particle such as を or と, so it has to read as a
// noun on its own.
QString guideKeyName(TriggerKey key) {
    return key == TriggerKey::fn ? QStringLiteral("fn キー") : displayName(key);
}

// Only the key topic's title depends on the key. guideNextLabel and guideHeader take their titles
// from here too, so the sidebar, the button and the page heading agree.
QString guideTopicTitle(GuideTopic topic, TriggerKey key) {
    switch (topic) {
    case GuideTopic::setup: return QStringLiteral("初期設定");
    case GuideTopic::key: return key == TriggerKey::fn ? QStringLiteral("fn キーの場所") : QStringLiteral("使うキーの場所");
    case GuideTopic::dictate: return QStringLiteral("話して入力する");
    case GuideTopic::retry: return QStringLiteral("文字が入らなかったとき");
    case GuideTopic::settings: return QStringLiteral("キー・言語・辞書を変える");
    case GuideTopic::trouble: return QStringLiteral("困ったとき");
    }
    // The switch has no default label, so a compiler with switch warnings on can point out a topic
    // added without a title.
    return {};
}

QString guideTopicIcon(GuideTopic topic) {
    switch (topic) {
    case GuideTopic::setup: return QStringLiteral("checklist");
    case GuideTopic::key: return QStringLiteral("keyboard");
    case GuideTopic::dictate: return QStringLiteral("mic");
    case GuideTopic::retry: return QStringLiteral("arrow.uturn.backward");
    case GuideTopic::settings: return QStringLiteral("gearshape");
    case GuideTopic::trouble: return QStringLiteral("questionmark.circle");
    }
    return {};
}

std::optional<GuideTopic> nextGuideTopic(GuideTopic topic) {
    // The bound is written i + 1 < size because the size is unsigned: size - 1 would wrap round
    // for an empty list. It also stops before the last topic, which therefore falls through to
    // nullopt.
    for (std::size_t i = 0; i + 1 < allGuideTopics.size(); ++i)
        if (allGuideTopics[i] == topic) return allGuideTopics[i + 1];
    return std::nullopt;
}

QString guideNextLabel(GuideTopic topic, TriggerKey key) {
    const std::optional<GuideTopic> next = nextGuideTopic(topic);
    // From the setup topic with the fn key this gives "次へ: fn キーの場所" if the key topic comes next
    // in allGuideTopics.
    return next ? QStringLiteral("次へ: ") + guideTopicTitle(*next, key) : QString();
}

// The lead follows the key only in the key topic. Changing from one key other than fn to another
// there leaves the title as it is and alters just the lead.
GuideHeader guideHeader(GuideTopic topic, TriggerKey key) {
    const QString title = guideTopicTitle(topic, key);
    switch (topic) {
    case GuideTopic::setup:
        return {title, QStringLiteral("Sorane を使う前に、下の項目を済ませます。済んだ項目には ✓ が付きます。")};
    case GuideTopic::key:
        return {title, guideKeyName(key) + QStringLiteral("を1回押してみてください。押すと、下のキーが青く光ります。")};
    case GuideTopic::dictate:
        return {title, QStringLiteral("メールやチャットなど、どのアプリの入力欄でも同じように使えます。下の欄で試してみましょう。")};
    case GuideTopic::retry: return {title, QStringLiteral("最後に話した文章は、あとから入れ直せます。")};
    case GuideTopic::settings:
        return {title, QStringLiteral("ホームの窓の「設定」と「辞書」で変えられます。ホームの窓は、Sorane のアイコンを押すか、"
                                      "トレイの Sorane の印 →「ホーム…」で開きます。")};
    case GuideTopic::trouble: return {title, QStringLiteral("よくある困りごとと、その対処法です。")};
    }
    return {title, {}};
}

// ---- the setup checklist

QString rawValue(CheckRowKind kind) {
    // These names make a round trip: the caller hands them out with the rows and gets one back
    // when a row's button is pressed. They must stay distinct, and pages that compare them must
    // change along with them.
    switch (kind) {
    case CheckRowKind::move: return QStringLiteral("move");
    case CheckRowKind::microphone: return QStringLiteral("microphone");
    case CheckRowKind::accessibility: return QStringLiteral("accessibility");
    case CheckRowKind::fnKey: return QStringLiteral("fnKey");
    case CheckRowKind::waylandKeys: return QStringLiteral("waylandKeys");
    case CheckRowKind::speechModel: return QStringLiteral("speechModel");
    }
    return {};
}

std::optional<CheckRowKind> checkRowKindFromRaw(const QString& raw) {
    // The search goes through rawValue, so the spellings exist in one place. The list of kinds is
    // written out by hand, though: a kind left out of it comes back as nullopt, and its button
    // would do nothing.
    for (CheckRowKind kind : {CheckRowKind::move, CheckRowKind::microphone, CheckRowKind::accessibility,
                              CheckRowKind::fnKey, CheckRowKind::waylandKeys, CheckRowKind::speechModel})
        if (rawValue(kind) == raw) return kind;
    return std::nullopt;
}

QString fnUsageEffect(FnUsage usage) {
    switch (usage) {
    // fnKeyRow puts this text in the middle of a sentence, between "fn キーを押すたびに" and "も動きます", so
    // each effect is a noun phrase without a full stop.
    case FnUsage::doNothing: return {};
    case FnUsage::changeInputSource: return QStringLiteral("入力ソースの切り替え");
    case FnUsage::emoji: return QStringLiteral("絵文字と記号の窓");
    case FnUsage::dictation: return QStringLiteral("パソコンの音声入力");
    }
    return {};
}

QString settingsPaneFallbackText(const QString& address) {
    const QString lead = QStringLiteral("このデスクトップの設定は、ここからは開けません。");
    // The microphone, accessibility and fn-key rows compare the failed address with their own
    // before they call this, so one failure puts a warning on one row only.
    if (address == AppModel::microphonePaneAddress)
        return lead + QStringLiteral("デスクトップのサウンドの設定(音量の調節など)を開き、入力の装置にマイクを選んでください。");
    if (address == AppModel::accessibilityPaneAddress)
        return lead + QStringLiteral("デスクトップの設定で、アクセシビリティ(支援技術)をオンにしてください。");
    if (address == AppModel::keyboardPaneAddress)
        return lead + QStringLiteral("デスクトップの設定で、キーボードの設定を開いてください。");
    return {};
}

namespace {

// The two titles stand for two different actions: allowing asks for the permission, the other
// opens the settings. The microphone row's choice must match the branch that runs when its button
// is pressed.
const QString openSettingsTitle = QStringLiteral("システム設定を開く");
const QString allowTitle = QStringLiteral("許可する");

CheckRow moveRow(const SetupFacts& facts) {
    CheckRow row;
    row.kind = CheckRowKind::move;
    row.title = QStringLiteral("アプリケーションフォルダに移す");
    row.detail = QStringLiteral("いまはアプリケーションフォルダの外(ダウンロードフォルダや一時フォルダ、取り外せるドライブ)から"
                                "開いているため、一時的な場所でアプリが動いています。このままでは、アクセシビリティを許可しても"
                                "有効になりません。");
    row.buttonTitle = QStringLiteral("アプリケーションフォルダに移す");
    row.hint = QStringLiteral("移したあと、自動で開き直します。");
    // The reason in moveError is appended as it comes, after a sentence that is complete without
    // it.
    if (facts.moveError) row.error = QStringLiteral("移せませんでした。") + *facts.moveError;
    return row;
}

CheckRow microphoneRow(const SetupFacts& facts) {
    CheckRow row;
    row.kind = CheckRowKind::microphone;
    row.title = QStringLiteral("マイクを許可する");
    row.detail = QStringLiteral("話した声を聞くために使います。");
    // Only authorized counts as done. A refused microphone leaves the row open, with a hint about
    // choosing the device.
    row.done = facts.microphone == MicAuthorization::authorized;
    // An authorized microphone gets the settings title as well, so the row keeps a button after it
    // is done.
    row.buttonTitle = facts.microphone == MicAuthorization::notDetermined ? allowTitle : openSettingsTitle;
    const bool refused =
        facts.microphone == MicAuthorization::denied || facts.microphone == MicAuthorization::restricted;
    // No per-application list on Linux: refused means no sound server, no microphone, or a server
    // that refuses us.
    row.hint = refused ? QStringLiteral("マイクをつなぎ、サウンドの設定で入力の装置に選びます。")
                       : QStringLiteral("確認の窓が出たら「許可」を押します。");
    if (facts.settingsPaneFailure == AppModel::microphonePaneAddress) row.error = settingsPaneFallbackText(facts.settingsPaneFailure);
    return row;
}

CheckRow accessibilityRow(const SetupFacts& facts) {
    CheckRow row;
    row.kind = CheckRowKind::accessibility;
    row.title = QStringLiteral("アクセシビリティを許可する");
    row.detail = guideKeyName(facts.key) + QStringLiteral("を押したことを知り、入力欄に文字を入れるために使います。");
    // While the application is translocated, a granted permission would not take effect, so the
    // row stays open whatever accessibilityTrusted says. Returning here also leaves buttonTitle
    // empty, which keeps the user from trying this step first. The "1" in the hint holds because
    // setupChecklist puts the move row at the top under this same flag.
    if (facts.translocated) {
        row.done = false;
        row.hint = QStringLiteral("先に1の「アプリケーションフォルダに移す」を済ませてください。");
        return row;
    }
    row.done = facts.accessibilityTrusted;
    // Once the user has been prompted, the title changes from allowing to opening the settings.
    row.buttonTitle = facts.accessibilityPrompted ? openSettingsTitle : allowTitle;
    row.hint = QStringLiteral("デスクトップのアクセシビリティ(支援技術)をオンにします。");
    if (facts.settingsPaneFailure == AppModel::accessibilityPaneAddress)
        row.error = settingsPaneFallbackText(facts.settingsPaneFailure);
    return row;
}

CheckRow fnKeyRow(const SetupFacts& facts) {
    CheckRow row;
    row.kind = CheckRowKind::fnKey;
    row.title = QStringLiteral("fn キーの動作を「何もしない」にする");
    row.done = facts.fnUsage == FnUsage::doNothing;
    // The unfinished text names both the current setting and what it triggers. With emoji, for
    // example, the sentence ends in "fn キーを押すたびに絵文字と記号の窓も動きます。". The doNothing case never reaches
    // that branch, so fnUsageEffect's empty result does not leave a gap in it.
    row.detail = row.done ? QStringLiteral("「何もしない」になっています。")
                          : QStringLiteral("いまは「") + displayName(facts.fnUsage) +
                                QStringLiteral("」です。このままだと、fn キーを押すたびに") +
                                fnUsageEffect(facts.fnUsage) + QStringLiteral("も動きます。");
    row.buttonTitle = QStringLiteral("キーボードの設定を開く");
    row.hint = QStringLiteral("開いた画面の「🌐キーを押して」を「何もしない」にします。");
    if (facts.settingsPaneFailure == AppModel::keyboardPaneAddress) row.error = settingsPaneFallbackText(facts.settingsPaneFailure);
    return row;
}

// In a Wayland session the display's keys only come from X11 windows: the addon or a desktop
// shortcut brings the others.
CheckRow waylandKeysRow(const SetupFacts& facts) {
    CheckRow row;
    row.kind = CheckRowKind::waylandKeys;
    row.title = QStringLiteral("Wayland の窓でも使えるようにする");
    // Either way of receiving keys is enough. When both are present the detail describes the
    // addon, because it brings the key and the text to every window, while the shortcut only
    // starts and stops the input.
    row.done = facts.session.inputMethodKeys || facts.session.shortcut.has_value();
    if (facts.session.inputMethodKeys)
        row.detail = QStringLiteral("入力メソッドのアドオンが動いています。") + guideKeyName(facts.key) +
                     QStringLiteral("と話した文章は、どの窓の入力欄にも届きます。");
    else if (facts.session.shortcut)
        row.detail = QStringLiteral("ショートカット「") + *facts.session.shortcut +
                     QStringLiteral("」で、どの窓でも音声入力を始めたり終えたりできます。") + guideKeyName(facts.key) +
                     QStringLiteral("は X11 で動くアプリの窓でしか届きません。");
    else
        row.detail = QStringLiteral("いまは、") + guideKeyName(facts.key) +
                     QStringLiteral("も話した文章も、X11 で動くアプリの窓にしか届きません。");
    // The hint is set even when the row is done. No buttonTitle is set, as these steps are carried
    // out in the desktop's own settings.
    row.hint = QStringLiteral("fcitx5 の設定の「アドオン」で「Sorane」をオンにします。fcitx5 を使わないときは、デスクトップの"
                              "キーボードの設定で、ショートカットのコマンドに「sorane -toggle」を割り当てます"
                              "(GNOME は「キーボード」→「キーボードショートカット」→「カスタムショートカット」、KDE は"
                              "「ショートカット」→「新規」→「コマンド」、sway は設定ファイルの bindsym)。");
    return row;
}

CheckRow speechModelRow(const SetupFacts& facts) {
    CheckRow row;
    row.kind = CheckRowKind::speechModel;
    row.title = QStringLiteral("音声モデルを用意する");
    row.detail = displayName(facts.language) + QStringLiteral("を文字にするための部品です。モデル: ") +
                 speechModelName(facts.speechModel) + QStringLiteral("。自動で取得します。いまの状態: ") +
                 modelStateText(facts.modelState);
    // Only installed counts as done. Missing and failed offer the download, installing offers to
    // stop it, and any other state leaves the row without a button.
    const ModelState::Case state = facts.modelState.kind();
    row.done = state == ModelState::Case::installed;
    if (state == ModelState::Case::missing || state == ModelState::Case::failed)
        row.buttonTitle = QStringLiteral("取得する");
    // A download of hundreds of megabytes can be stopped.
    else if (state == ModelState::Case::installing)
        row.buttonTitle = QStringLiteral("中止");
    return row;
}

}  // namespace

// The order of the pushes is the order on screen, and other code relies on it: the move row must
// stay first, because the accessibility row calls it step 1.
std::vector<CheckRow> setupChecklist(const SetupFacts& facts) {
    std::vector<CheckRow> rows;
    if (facts.translocated) rows.push_back(moveRow(facts));
    rows.push_back(microphoneRow(facts));
    rows.push_back(accessibilityRow(facts));
    if (facts.key == TriggerKey::fn) rows.push_back(fnKeyRow(facts));
    if (facts.session.wayland) rows.push_back(waylandKeysRow(facts));
    rows.push_back(speechModelRow(facts));
    // Numbers are given after the optional rows are settled, so there are no gaps. Translocated
    // with the fn key under Wayland gives move 1, microphone 2, accessibility 3, fn key 4, Wayland
    // 5 and speech model 6. With none of these conditions, microphone, accessibility and speech
    // model are 1, 2 and 3.
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i].number = static_cast<int>(i) + 1;
    return rows;
}

std::optional<QString> setupReadyLine(const SetupFacts& facts) {
    if (!facts.setupComplete) return std::nullopt;
    return QStringLiteral("準備ができました。次は") +
           (facts.key == TriggerKey::fn ? QStringLiteral(" fn キー") : QStringLiteral("使うキー")) +
           QStringLiteral("の場所を確認します。");
}

// ---- the trouble topic

namespace {

// Builds the whole checklist to find one number, which keeps the quoted number equal to the one on
// screen. 0 means the row is absent. Neither caller gets it: the accessibility row is always
// present, and the fn-key row is looked up with fn as the key.
int checklistNumber(const SetupFacts& facts, CheckRowKind kind) {
    for (const CheckRow& row : setupChecklist(facts))
        if (row.kind == kind) return row.number;
    return 0;
}

}  // namespace

std::vector<GuideQuestion> troubleQuestions(const SetupFacts& facts) {
    // A copy is changed to the fn key because the fn-key row exists only for that key. With the
    // right Ctrl chosen and no translocation, the answer then says 3, the number the row takes
    // after the switch; while translocated it says 4.
    SetupFacts withFnKey = facts;
    withFnKey.key = TriggerKey::fn;
    const QString fnStep = QString::number(checklistNumber(withFnKey, CheckRowKind::fnKey));
    // The real facts serve here: the accessibility row comes before the fn-key row, so its number
    // is the same for every key, 2 normally and 3 while translocated.
    const QString accessibilityStep = QString::number(checklistNumber(facts, CheckRowKind::accessibility));
    return {
        {QStringLiteral("fn キーを押すと、パソコンの音声入力や絵文字の窓も開く"),
         QStringLiteral("「初期設定」の") + fnStep + QStringLiteral("で、fn キーの動作を「何もしない」にしてください。")},
        {QStringLiteral("キーを押しても聞き始めない"),
         QStringLiteral("トレイの印のマイクにバツが付いているときは、アクセシビリティが許可されていません。「初期設定」の") +
             accessibilityStep +
             QStringLiteral("を済ませてください。ほかの音声入力のアプリが同じキーを使っているときは、どちらかのキーを変えてください。")},
        {QStringLiteral("キーボードに fn キーが無い"),
         QStringLiteral("「キー・言語・辞書を変える」の設定で、右の Super などに変えられます。")},
        {QStringLiteral("思った言葉にならない"),
         QStringLiteral("ホームの「辞書」に登録すると、その表記で入ります。入れた文字を入力欄で修正すると、ホームの「辞書」の"
                        "「確認待ち」に表示します。「辞書に追加」を押すと、次からその表記で入ります。")},
        {QStringLiteral("話した声は、どこで文字にしますか"),
         QStringLiteral("このパソコンの中で文字にします。文字はクリップボードを通していまの入力欄に入れ、0.5秒後に"
                        "クリップボードを元の中身に戻します。")},
    };
}

// ---- the key test

KeyCapText liveKeyCapText(TriggerKey key) {
    // The fn cap shows "fn" alone: the globe mark is another desktop's.
    if (key == TriggerKey::fn) return {QStringLiteral("fn"), {}};
    return {displayName(key), {}};
}

// Counting graphemes rather than UTF-16 units keeps a character made of several code units as one.
// "fn" has 2 and gets 24 points; "右の Ctrl" has 7, counting the space, and gets 15.
int keyCapLabelPointSize(const QString& label) { return text::graphemeCount(label) <= 3 ? 24 : 15; }

QString keyTestStatus(bool keyDetected) {
    return keyDetected ? QStringLiteral("押せました。このキーで話し始めます") : QStringLiteral("まだ押していません");
}

// ---- dictation practice

QStringList dictateSteps(PressMode mode, TriggerKey key) {
    const QString name = guideKeyName(key);
    const QString click = QStringLiteral("文字を入れたい欄をクリックします");
    // Holding takes three steps, since releasing the key ends the speech. The toggle needs a
    // fourth, as speaking and the second press are separate.
    if (mode == PressMode::hold)
        return {click, name + QStringLiteral("を押したまま話します。画面の下に青い帯が出て、声に合わせて白い波線が動きます"),
                name + QStringLiteral("を離すと、話した文章が欄に入ります")};
    return {click,
            name + QStringLiteral("を1回押します。短い音が鳴り、画面の下に青い帯が出ます。声に合わせて白い波線が動きます"),
            QStringLiteral("話します"), QStringLiteral("もう1回") + name + QStringLiteral("を押すと、話した文章が欄に入ります")};
}

QString practicePlaceholder(TriggerKey key) {
    return QStringLiteral("ここをクリックしてから、") + guideKeyName(key) + QStringLiteral("を押して話します");
}

PracticeStatus practiceStatus(const QString& practice, Phase phase, PressMode mode, TriggerKey key) {
    const QString name = guideKeyName(key);
    // Success needs both text in the field and an idle controller. Text left from an earlier try
    // must not hide the listening and finishing states of the next one, so those phases fall
    // through to the switch. Any text counts, typed or spoken.
    if (!practice.isEmpty() && phase == Phase::idle)
        return {QStringLiteral("checkmark.circle.fill"), QStringLiteral("できました。ほかのアプリでも同じように使えます"),
                StatusTone::green};
    switch (phase) {
    // Reached only with an empty field, because idle with text has already returned above.
    case Phase::idle:
        return {QStringLiteral("cursorarrow.click"), QStringLiteral("上の欄をクリックしてから、") + name + QStringLiteral("を押します"),
                StatusTone::secondary};
    case Phase::listening:
        return {QStringLiteral("waveform"),
                mode == PressMode::hold ? QStringLiteral("聞いています。話し終えたら、") + name + QStringLiteral("を離します")
                                        : QStringLiteral("聞いています。話し終えたら、もう1回") + name + QStringLiteral("を押します"),
                StatusTone::secondary};
    case Phase::finishing: return {QStringLiteral("ellipsis"), QStringLiteral("文字にしています…"), StatusTone::secondary};
    }
    return {};
}

}  // namespace sorane

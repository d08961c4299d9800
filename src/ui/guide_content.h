#pragma once

// What the guide window shows, computed from plain facts so that every text, row and condition
// is checked without a window. The QML pages only lay these values out.

#include "app/guide_topic.h"
#include "audio/model_state.h"
#include "core/enums.h"
#include "core/voice_input_controller.h"
#include "keys/fn_usage.h"
#include "platform/audio_engine.h"
#include "platform/desktop_session.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace sorane {

// The guide's short name of the trigger key ("fn キー", "右の Ctrl").
QString guideKeyName(TriggerKey key);

// The sidebar: each topic's title (the key topic's follows the key) and icon (a symbol name of
// the module's icon set).
QString guideTopicTitle(GuideTopic topic, TriggerKey key);
QString guideTopicIcon(GuideTopic topic);
// The topic after this one in the sidebar's order; none after the last.
std::optional<GuideTopic> nextGuideTopic(GuideTopic topic);
// The label of the "次へ" button under a topic; empty under the last topic, which has none.
QString guideNextLabel(GuideTopic topic, TriggerKey key);

struct GuideHeader {
    QString title;
    QString lead;
    bool operator==(const GuideHeader&) const = default;
};
GuideHeader guideHeader(GuideTopic topic, TriggerKey key);

// ---- the setup checklist

enum class CheckRowKind { move, microphone, accessibility, fnKey, waylandKeys, speechModel };
QString rawValue(CheckRowKind kind);
std::optional<CheckRowKind> checkRowKindFromRaw(const QString& raw);

// One row of the checklist. The move row uses `detail` for its explanation, `buttonTitle` for
// its move button, `hint` for the note under it and `error` for the failed move's warning.
struct CheckRow {
    CheckRowKind kind = CheckRowKind::microphone;
    int number = 0;
    QString title;
    QString detail;
    bool done = false;
    std::optional<QString> buttonTitle;
    std::optional<QString> hint;
    std::optional<QString> error;
    bool operator==(const CheckRow&) const = default;
};

// Everything the checklist reads of the application model at one moment.
struct SetupFacts {
    bool translocated = false;
    std::optional<QString> moveError;
    MicAuthorization microphone = MicAuthorization::notDetermined;
    bool accessibilityTrusted = false;
    bool accessibilityPrompted = false;
    TriggerKey key = TriggerKey::rightControl;
    FnUsage fnUsage = FnUsage::doNothing;
    InputLanguage language = InputLanguage::ja;
    // The speech model's stored choice; empty is the default.
    QString speechModel;
    ModelState modelState = ModelState::checking();
    bool setupComplete = false;
    DesktopSession session;
    // The pane address the settings could not be opened at, empty when none.
    QString settingsPaneFailure;
};

// The rows present for these facts, top to bottom, numbered from 1 (the move row first while
// translocated).
std::vector<CheckRow> setupChecklist(const SetupFacts& facts);
// The line under the checklist once the whole setup is complete.
std::optional<QString> setupReadyLine(const SetupFacts& facts);

// ---- the trouble topic

struct GuideQuestion {
    QString question;
    QString answer;
    bool operator==(const GuideQuestion&) const = default;
};
// The five questions and answers. An answer that sends the user to a setup row names the number
// the checklist shows for it; the fn-key row's is the number it takes once the fn key is chosen,
// as the row shows only then.
std::vector<GuideQuestion> troubleQuestions(const SetupFacts& facts);

// What to open by hand when the desktop's settings could not be opened at a pane address
// (AppModel's pane addresses); empty for another address.
QString settingsPaneFallbackText(const QString& address);

// What the fn-key row says the fn key does besides ("入力ソースの切り替え"); empty for doNothing.
QString fnUsageEffect(FnUsage usage);

// ---- the key test

struct KeyCapText {
    QString label;
    QString sub;  // empty: no sub line
    bool operator==(const KeyCapText&) const = default;
};
KeyCapText liveKeyCapText(TriggerKey key);
// The key cap's label size in points: 24 for at most 3 characters, 15 for longer labels.
int keyCapLabelPointSize(const QString& label);
QString keyTestStatus(bool keyDetected);

// ---- dictation practice

QStringList dictateSteps(PressMode mode, TriggerKey key);
QString practicePlaceholder(TriggerKey key);

enum class StatusTone { secondary, green };

struct PracticeStatus {
    QString icon;
    QString text;
    StatusTone tone = StatusTone::secondary;
    bool operator==(const PracticeStatus&) const = default;
};
PracticeStatus practiceStatus(const QString& practice, VoiceInputController::Phase phase, PressMode mode, TriggerKey key);

}  // namespace sorane

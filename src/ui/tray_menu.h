#pragma once

#include "core/dictation.h"
#include "core/enums.h"
#include "core/voice_input_controller.h"

#include <QString>

#include <optional>
#include <vector>

namespace sorane {

// What the tray icon shows, after the symbols the screens are drawn with.
enum class TrayIconKind { mic, micBadgeXmark, waveform, ellipsis };

// Everything the tray menu reads, taken from the model at one moment.
struct TrayMenuState {
    VoiceInputController::Phase phase = VoiceInputController::Phase::idle;
    TriggerKey key = TriggerKey::rightControl;
    PressMode mode = PressMode::toggle;
    std::optional<InsertResult> lastResult;
    QString lastError;
    bool accessibilityTrusted = true;
    bool permissionsReady = true;
    bool hasLastText = false;             // the settings' last text is present and not empty
    std::optional<int> candidateCount;    // none: the vocabulary holds no candidate list
    QString sessionNotice;                // a problem of the session itself (Wayland over X)

    bool operator==(const TrayMenuState&) const = default;
};

// The rows of the menu, one identity each; the identity also names the row's action.
enum class TrayRow {
    status,
    copiedOnly,
    unreachable,
    problem,
    sessionNotice,
    finishSetup,
    talk,
    cancel,
    reinsertLast,
    candidates,
    separator,
    home,
    dictionary,
    guide,
    settings,
    quit,
};

struct TrayMenuRow {
    enum class Kind { text, button, separator };
    TrayRow row;
    Kind kind;
    QString text;
    bool enabled = true;

    bool operator==(const TrayMenuRow&) const = default;
};

// The first row of the menu.
QString trayStatusLine(VoiceInputController::Phase phase, TriggerKey key, PressMode mode);
TrayIconKind trayIconKind(VoiceInputController::Phase phase, bool accessibilityTrusted);
// The rows present in this state, top to bottom. Text rows are never enabled.
std::vector<TrayMenuRow> trayMenuRows(const TrayMenuState& state);

}  // namespace sorane

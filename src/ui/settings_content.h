#pragma once

// What the settings page shows, computed from plain values so that its rows and conditions are
// checked without a window.

#include "audio/model_state.h"
#include "keys/fn_usage.h"
#include "platform/audio_engine.h"
#include "platform/desktop_session.h"

#include <QString>

#include <map>
#include <optional>

namespace sorane {

// The fn row's content: "いまは「" + the usage's name + "」".
QString fnUsageNowText(FnUsage usage);

// The Wayland row of the key section, shown only in a Wayland session: what reaches the
// windows now (ok: the keys reach every window) and what the user can do about the rest.
struct WaylandRow {
    QString status;
    bool ok = false;
    QString note;
    bool operator==(const WaylandRow&) const = default;
};
std::optional<WaylandRow> waylandRow(const DesktopSession& session);

// The speech model row offers "取得" unless the model is installed or being installed.
bool modelFetchOffered(ModelState::Case state);

// The model choices the settings offer: each hub model with its size when known ("標準
// (whisper-small, 967 MB)"), then the user's own folder ("自分のフォルダ" + its path when chosen).
QStringList speechModelChoiceNames(const std::map<QString, qint64>& sizes, const QString& ownFolder);
// The index of the stored choice among those names.
int speechModelChoiceIndex(const QString& stored);
// The stored choice named as the settings list it, with the size the hub announced for it:
// "標準 (whisper-small, 971 MB)", "自分のフォルダ (/path)"; a repository the settings do not
// offer by its name.
QString speechModelName(const QString& stored);

// "12 件".
QString entryCountText(qsizetype count);
// The notice under the dictionary row; none without candidates (absent counts as none).
std::optional<QString> candidateNotice(std::optional<qsizetype> candidates);

// Above the form while the last choice made there could not be saved (the control went back).
inline const QString settingsNotSavedText =
    QStringLiteral("設定を保存できませんでした。ディスクの空きを確かめて、もう一度変えてください。");

// The permission rows: the microphone shows an instruction instead while never asked.
bool microphoneAwaitingAnswer(MicAuthorization status);
bool microphoneGranted(MicAuthorization status);

// The settings window's form: exactly this wide, and at most settingsFrameMaxHeight high for a
// main screen whose visible area (without panels) is that high; no screen gives 740.
inline constexpr int settingsFrameWidth = 520;
int settingsFrameMaxHeight(std::optional<int> availableHeight);

}  // namespace sorane

/*
 * Decides what the tray shows, as plain functions of the values passed in. trayMenuRows turns a
 * state snapshot into an ordered list, taking its first label from trayStatusLine, while
 * trayIconKind picks the icon separately. Nothing is stored between calls, so equal states give
 * equal rows, which lets the tray compare lists to find changes.
 */
#include "ui/tray_menu.h"

namespace sorane {

using Phase = VoiceInputController::Phase;

QString trayStatusLine(Phase phase, TriggerKey key, PressMode mode) {
    switch (phase) {
    case Phase::idle:
        return displayName(key) + (mode == PressMode::hold ? QStringLiteral("を押している間だけ聞きます")
                                                          : QStringLiteral("を1回押すと聞き始めます"));
    case Phase::listening:
        return mode == PressMode::hold ? QStringLiteral("聞いています: 離すと入れます(Esc で取り消し)")
                                       : QStringLiteral("聞いています: もう1回押すと止めて入れます(Esc で取り消し)");
    case Phase::finishing: return QStringLiteral("文字にしています…");
    }
    return {};
}

// Missing accessibility permission shows only when idle; while listening or finishing, the phase
// decides the icon alone.
TrayIconKind trayIconKind(Phase phase, bool accessibilityTrusted) {
    switch (phase) {
    case Phase::idle: return accessibilityTrusted ? TrayIconKind::mic : TrayIconKind::micBadgeXmark;
    case Phase::listening: return TrayIconKind::waveform;
    case Phase::finishing: return TrayIconKind::ellipsis;
    }
    return TrayIconKind::mic;
}

std::vector<TrayMenuRow> trayMenuRows(const TrayMenuState& state) {
    using Kind = TrayMenuRow::Kind;
    std::vector<TrayMenuRow> rows;
    const auto text = [&](TrayRow row, QString label) { rows.push_back({row, Kind::text, std::move(label), false}); };
    const auto button = [&](TrayRow row, QString label, bool enabled = true) {
        rows.push_back({row, Kind::button, std::move(label), enabled});
    };

    text(TrayRow::status, trayStatusLine(state.phase, state.key, state.mode));
    // An empty lastResult equals neither value, so at most one of the two result rows appears.
    if (state.lastResult == InsertResult::copiedOnly)
        text(TrayRow::copiedOnly, QStringLiteral("文字はクリップボードに入れました。Ctrl+V で貼れます"));
    if (state.lastResult == InsertResult::unreachable)
        text(TrayRow::unreachable, QStringLiteral("文字をこの窓にもクリップボードにも入れられませんでした"));
    if (!state.lastError.isEmpty()) text(TrayRow::problem, state.lastError);
    if (!state.sessionNotice.isEmpty()) text(TrayRow::sessionNotice, state.sessionNotice);
    if (!state.permissionsReady) button(TrayRow::finishSetup, QStringLiteral("初期設定を済ませる…"));
    // One identity with two labels: 話す when idle, 完了 while listening, and a disabled 話す while
    // finishing. The identity stays, so the same menu action is kept.
    button(TrayRow::talk, state.phase == Phase::listening ? QStringLiteral("完了") : QStringLiteral("話す"),
           state.phase != Phase::finishing);
    if (state.phase == Phase::listening) button(TrayRow::cancel, QStringLiteral("取り消す"));
    button(TrayRow::reinsertLast, QStringLiteral("最後の文をもう一度入れる"), state.hasLastText && state.phase == Phase::idle);
    // A count of 3 gives "確認待ちの言葉 3 件…"; none and 0 give no row.
    if (state.candidateCount && *state.candidateCount > 0)
        button(TrayRow::candidates, QStringLiteral("確認待ちの言葉 ") + QString::number(*state.candidateCount) +
                                        QStringLiteral(" 件…"));
    rows.push_back({TrayRow::separator, Kind::separator, {}, false});
    button(TrayRow::home, QStringLiteral("ホーム…"));
    button(TrayRow::dictionary, QStringLiteral("辞書…"));
    button(TrayRow::guide, QStringLiteral("使い方…"));
    button(TrayRow::settings, QStringLiteral("設定…"));
    button(TrayRow::quit, QStringLiteral("終了"));
    return rows;
}

}  // namespace sorane

/*
 * Turns overlay content into the pill's wording and display time, and sound levels into bar
 * heights. The functions keep no state, so equal arguments give equal results. The enum switches
 * have no default label, which lets a compiler warn about an unhandled case.
 */
#include "ui/overlay_content.h"

#include <algorithm>
#include <cmath>

namespace sorane {

QString kindName(const OverlayContent& content) {
    switch (content.kind) {
    case OverlayContent::Kind::listening: return QStringLiteral("listening");
    case OverlayContent::Kind::finishing: return QStringLiteral("finishing");
    case OverlayContent::Kind::done: return caseName(content.result);
    case OverlayContent::Kind::problem: return QStringLiteral("problem");
    }
    // Reached only by a value outside the enumerators.
    return {};
}

QString overlayText(TriggerKey key, PressMode mode, const OverlayContent& content) {
    switch (content.kind) {
    case OverlayContent::Kind::listening:
        return mode == PressMode::hold ? QStringLiteral("離すと入力") : shortLabel(key) + QStringLiteral(" で入力");
    case OverlayContent::Kind::finishing:
        return content.waitingForModel ? QStringLiteral("音声モデルを取得しています…") : QStringLiteral("文字にしています");
    case OverlayContent::Kind::done:
        switch (content.result) {
        case InsertResult::pasted:
        case InsertResult::committed: return QStringLiteral("入力しました");
        case InsertResult::copiedOnly: return QStringLiteral("Ctrl+V で貼り付けられます");
        case InsertResult::unreachable: return QStringLiteral("この窓には入れられませんでした");
        case InsertResult::skipped:
            return content.waitingForModel ? QStringLiteral("音声モデルを取得してから話してください")
                                           : QStringLiteral("聞き取れませんでした");
        }
        break;
    case OverlayContent::Kind::problem: return content.message;
    }
    return {};
}

QString problemMessage(const QString& cause) {
    const qsizetype end = cause.indexOf(u'。');
    // The full stop itself is dropped. With none (-1), or one at the very start (0), the whole
    // text is kept, so a non-empty cause never becomes an empty message.
    return end > 0 ? cause.left(end) : cause;
}

OverlayContent previewContent(const QString& word) {
    if (word == QLatin1String("finishing")) return OverlayContent::finishing();
    if (word == QLatin1String("pasted")) return OverlayContent::done(InsertResult::pasted);
    if (word == QLatin1String("copied")) return OverlayContent::done(InsertResult::copiedOnly);
    if (word == QLatin1String("skipped")) return OverlayContent::done(InsertResult::skipped);
    // Unknown words land here, including "copiedOnly", since the word for that result is "copied".
    return OverlayContent::listening();
}

std::chrono::milliseconds displayTime(InsertResult result) {
    switch (result) {
    case InsertResult::pasted:
    case InsertResult::committed: return std::chrono::milliseconds(900);
    case InsertResult::copiedOnly:
    case InsertResult::unreachable: return std::chrono::milliseconds(2500);
    case InsertResult::skipped: return std::chrono::milliseconds(1600);
    }
    return std::chrono::milliseconds(900);
}

double meterValue(double level) {
    // NaN fails this test too, so a broken sample draws an empty bar.
    if (!(level > 0)) return 0;
    // A level of 0.1 is −20 dB, giving 30 / 38 ≈ 0.79; 0.01 is −40 dB, giving about 0.26. Full
    // scale would give 1.32 and is clamped to 1.
    return std::clamp((20 * std::log10(level) + 50) / 38, 0.0, 1.0);
}

double previewValue(double seconds) {
    // The product of the sines stays within ±1, so the value starts at 0.45 and moves between 0.05
    // and 0.85. The floor of 0 matters only if these constants change.
    return std::max(0.0, 0.45 + 0.4 * std::sin(5.3 * seconds) * std::sin(1.7 * seconds));
}

}  // namespace sorane

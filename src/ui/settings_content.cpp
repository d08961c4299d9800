/*
 * Plain functions turn settings values into the page's Japanese texts, row conditions and window
 * height, and keep no state between calls.
 */
#include "ui/settings_content.h"

#include <algorithm>

namespace sorane {

QString fnUsageNowText(FnUsage usage) { return QStringLiteral("いまは「") + displayName(usage) + QStringLiteral("」"); }

bool modelFetchOffered(ModelState::Case state) {
    return state != ModelState::Case::installed && state != ModelState::Case::installing;
}

QString entryCountText(qsizetype count) { return QString::number(count) + QStringLiteral(" 件"); }

std::optional<QString> candidateNotice(std::optional<qsizetype> candidates) {
    // Zero and negative counts are treated like an absent one, so the notice never speaks of 0 件.
    if (!candidates || *candidates <= 0) return std::nullopt;
    return QStringLiteral("確認待ちの言葉が ") + QString::number(*candidates) +
           QStringLiteral(" 件あります。「辞書を開く」から、辞書に追加するかを決めます。");
}

bool microphoneAwaitingAnswer(MicAuthorization status) { return status == MicAuthorization::notDetermined; }

bool microphoneGranted(MicAuthorization status) { return status == MicAuthorization::authorized; }

int settingsFrameMaxHeight(std::optional<int> availableHeight) {
    if (!availableHeight) return 740;
    // The lower bound wins on small screens: 900 gives 840, while 450 gives 420 rather than 390.
    return std::max(*availableHeight - 60, 420);
}

}  // namespace sorane

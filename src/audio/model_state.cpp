/*
 * Turns a model's state and its byte counts into the Japanese text for the screens.
 */
#include "audio/model_state.h"

#include <algorithm>

namespace sorane {

QString modelStateText(const ModelState& state) {
    switch (state.kind()) {
    case ModelState::Case::checking: return QStringLiteral("確認しています");
    case ModelState::Case::missing: return QStringLiteral("まだ取得していません");
    case ModelState::Case::installing:
        if (state.totalBytes() <= 0) return QStringLiteral("取得しています…");
        // The done part is cut to whole megabytes while the total is rounded: 312900000 of
        // 966600000 bytes reads "312 / 967 MB".
        return QStringLiteral("取得しています… ") + QString::number(state.doneBytes() / 1000000) + QStringLiteral(" / ") +
               megabytesText(state.totalBytes());
    case ModelState::Case::installed: return QStringLiteral("取得済み");
    case ModelState::Case::failed: return QStringLiteral("取得できませんでした(") + state.message() + QStringLiteral(")");
    }
    return {};
}

// Rounds to the nearest megabyte: 1500000 bytes give "2 MB", and 0 stays "0 MB".
QString megabytesText(qint64 bytes) {
    // A size under a megabyte still shows as one.
    return QString::number(std::max<qint64>(bytes > 0 ? 1 : 0, (bytes + 500000) / 1000000)) + QStringLiteral(" MB");
}

}  // namespace sorane

/*
 * Turns a model state into the Japanese label for the screens, with the failure message in
 * parentheses when fetching the model did not succeed.
 */
#include "audio/model_state.h"

namespace sorane {

QString modelStateText(const ModelState& state) {
    switch (state.kind()) {
    case ModelState::Case::checking: return QStringLiteral("確認しています");
    case ModelState::Case::missing: return QStringLiteral("まだ取得していません");
    case ModelState::Case::installing: return QStringLiteral("取得しています…");
    case ModelState::Case::installed: return QStringLiteral("取得済み");
    case ModelState::Case::failed: return QStringLiteral("取得できませんでした(") + state.message() + QStringLiteral(")");
    }
    return {};
}

}  // namespace sorane

/*
 * Holds the pill's content and text and signals the view when either changes.
 */
#include "ui/overlay_state.h"

namespace sorane {

OverlayState::OverlayState(QObject* parent) : QObject(parent) {}

void OverlayState::setContent(std::optional<OverlayContent> content) {
    if (content == content_) return;
    content_ = content;
    Q_EMIT contentChanged();
    // Emptying the content keeps lastKind_. Handlers of contentChanged run before this update and
    // still read the previous kind.
    if (content_ && kindName(*content_) != lastKind_) {
        lastKind_ = kindName(*content_);
        Q_EMIT lastKindChanged();
    }
}

void OverlayState::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    Q_EMIT textChanged();
}

}  // namespace sorane

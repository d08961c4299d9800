#include "ui/overlay_panel.h"

namespace sorane {

std::optional<QRect> overlayPanelFrame(const ScreenLayout& layout) {
    const ScreenArea* chosen = nullptr;
    for (const ScreenArea& screen : layout.screens) {
        if (screen.frame.contains(layout.pointer)) {
            chosen = &screen;
            break;
        }
    }
    if (!chosen && layout.primary && *layout.primary < layout.screens.size()) chosen = &layout.screens[*layout.primary];
    if (!chosen && !layout.screens.empty()) chosen = &layout.screens.front();
    if (!chosen) return std::nullopt;
    const QRect& v = chosen->available;
    // The horizontal middle of an odd width lies between two pixels; round towards the left.
    const int left = v.x() + v.width() / 2 - overlayPanelSize.width() / 2;
    const int top = v.y() + v.height() - overlayPanelBottomGap - overlayPanelSize.height();
    return QRect(QPoint(left, top), overlayPanelSize);
}

}  // namespace sorane

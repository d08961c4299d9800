#pragma once

#include "platform/overlay_window.h"

namespace sorane {

// The overlay window's X11 side, on the toolkit's own X connection: EWMH window type and
// states, the ICCCM input hint, empty input shape and bounding shape through XFixes, and the
// compositing manager's selection. Off X11 (the offscreen platform of tests) it does nothing
// and reports compositing, since nothing there shows black.
class X11OverlayWindowTraits final : public OverlayWindowTraits {
public:
    void prepare(QWindow& window) override;
    bool isCompositing(QWindow& window) override;
    void setVisibleShape(QWindow& window, const QRegion& region) override;
    void clearVisibleShape(QWindow& window) override;
};

}  // namespace sorane

// The overlay with the desktop's panel. Kept apart from the overlay's logic, since it needs the
// platform layer's window traits, which only the application and the tests link.
#include "platform/overlay_window.h"
#include "ui/listening_overlay.h"
#include "ui/quick_overlay_panel.h"

namespace sorane {

std::unique_ptr<ListeningOverlay> makeDesktopListeningOverlay(OverlaySources sources) {
    auto overlay = std::make_unique<ListeningOverlay>(sources, [](OverlayState& state) {
        return std::make_unique<QuickOverlayPanel>(state, makeOverlayWindowTraits());
    });
    overlay->start();
    return overlay;
}

}  // namespace sorane

#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <cstddef>
#include <optional>
#include <vector>

namespace sorane {

// One screen as the overlay sees it, in the desktop's logical pixels (top-left origin).
struct ScreenArea {
    QRect frame;
    // Less the desktop's panels and docks.
    QRect available;
};

// The screens in the desktop's order, the primary one and the pointer's position.
struct ScreenLayout {
    std::vector<ScreenArea> screens;
    std::optional<std::size_t> primary;
    QPoint pointer;
};

inline constexpr QSize overlayPanelSize{360, 80};
// Between the panel's lower edge and the bottom of the available area; the pill sits 12 px
// higher inside the panel.
inline constexpr int overlayPanelBottomGap = 20;

// Where the panel goes: centred at the bottom of the available area of the screen under the
// pointer, else of the primary screen, else of the first; nothing without screens.
std::optional<QRect> overlayPanelFrame(const ScreenLayout& layout);

// The floating window that holds the pill: borderless, never focused, click-through, above
// other windows on every workspace. Created once, never closed, only shown and hidden.
class OverlayPanel {
public:
    virtual ~OverlayPanel() = default;
    virtual bool isVisible() const = 0;
    virtual ScreenLayout screens() const = 0;
    // Moves and sizes the panel without showing it.
    virtual void setFrame(const QRect& frame) = 0;
    // Shows the panel above other windows without activating it.
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
};

}  // namespace sorane

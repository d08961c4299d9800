#pragma once

#include <memory>

class QRegion;
class QWindow;

namespace sorane {

// What a floating overlay window needs from the desktop beyond the toolkit's own window flags.
class OverlayWindowTraits {
public:
    virtual ~OverlayWindowTraits() = default;
    // Before each time the window is shown (window managers drop a withdrawn window's states):
    // never focused, click-through, above other windows on every workspace, in no taskbar or
    // pager.
    virtual void prepare(QWindow& window) = 0;
    // Whether a compositing manager blends windows; without one, transparent pixels of a
    // window show black, so the window has to be cut to its drawn shape.
    virtual bool isCompositing(QWindow& window) = 0;
    // Cuts the window to region (window coordinates, logical pixels); an empty region shows
    // nothing of it at all.
    virtual void setVisibleShape(QWindow& window, const QRegion& region) = 0;
    // The whole window shows again.
    virtual void clearVisibleShape(QWindow& window) = 0;
};

// The desktop's implementation, from the platform layer the application links.
std::unique_ptr<OverlayWindowTraits> makeOverlayWindowTraits();

}  // namespace sorane

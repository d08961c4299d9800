#pragma once

#include "platform/native_clipboard.h"

#include <functional>

namespace sorane {

// The Wayland clipboard of a Wayland session whose windows are native Wayland ones, reached
// through the compositor's data-control protocol (wlroots compositors, KDE Plasma) with
// wl-copy. GNOME offers no such protocol: there the copy answers false.
class WaylandClipboard final : public NativeClipboard {
public:
    // xWindowFocused tells whether an X window (one of XWayland's) has the focus.
    WaylandClipboard(bool waylandSession, std::function<bool()> xWindowFocused)
        : wayland_(waylandSession), xWindowFocused_(std::move(xWindowFocused)) {}

    bool holdsFocus() override { return wayland_ && !xWindowFocused_(); }
    QCoro::Task<bool> copy(QString text) override;

    // Whether the compositor at $WAYLAND_DISPLAY offers a data-control manager.
    static bool compositorHasDataControl();

private:
    bool wayland_;
    std::function<bool()> xWindowFocused_;
};

}  // namespace sorane

#pragma once

#include "platform/tray_panel.h"

#include <QByteArray>

namespace sorane {

// The tray of an X11 desktop. A StatusNotifierWatcher with a host on the session bus is the
// newer kind, which recolours symbolic icons itself. Otherwise the XEmbed tray (the owner of
// _NET_SYSTEM_TRAY_S<screen>) tells its icon colour in _NET_SYSTEM_TRAY_COLORS, or its window's
// pixels show its background: the owner's own, or when that one is hidden (many trays own the
// selection with a helper window), the largest shown top-level window of the same program.
class X11TrayPanel final : public TrayPanel {
public:
    // An empty name means $DISPLAY.
    explicit X11TrayPanel(const QByteArray& displayName = {}) : displayName_(displayName) {}
    TrayPanelLook look() override;

    // The colour most pixels have, 0xRRGGBB: a panel's own behind the icons on it.
    static std::uint32_t commonestColour(const std::uint32_t* pixels, int count);

private:
    QByteArray displayName_;
};

}  // namespace sorane

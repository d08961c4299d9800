#pragma once

#include <cstdint>
#include <optional>

namespace sorane {

// What the tray that holds our icon looks like, for choosing the icon's colour.
struct TrayPanelLook {
    // A StatusNotifierItem host draws symbolic icons in its panel's own colour.
    bool recoloursSymbolicIcons = true;
    // The colour an older (XEmbed) tray asks icons to use, 0xRRGGBB, when it says.
    std::optional<std::uint32_t> foreground;
    // The tray's background behind the icons, 0xRRGGBB, as far as it can be read.
    std::optional<std::uint32_t> background;
};

class TrayPanel {
public:
    virtual ~TrayPanel() = default;
    virtual TrayPanelLook look() = 0;
};

}  // namespace sorane

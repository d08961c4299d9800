#include "fakes/xvfb_server.h"
#include "platform/linux/tray_panel_x11.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace sorane {
namespace {

// An XEmbed tray of our own making on a private server: a mapped window of a background colour
// that owns the tray selection, optionally telling its icon colour.
class TrayPanelX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server_.start()) GTEST_SKIP() << server_.error().toStdString();
        display_ = XOpenDisplay(server_.displayName().constData());
        ASSERT_TRUE(display_);
    }
    void TearDown() override {
        if (display_) XCloseDisplay(display_);
        server_.stop();
    }
    Window makeWindow(unsigned long background, int width, int height, bool shown) {
        XSetWindowAttributes attributes{};
        attributes.background_pixel = background;
        attributes.override_redirect = True;
        const Window window = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, unsigned(width), unsigned(height), 0,
                                            CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
        if (shown) XMapRaised(display_, window);
        return window;
    }
    void own(Window tray) {
        XSetSelectionOwner(display_, XInternAtom(display_, "_NET_SYSTEM_TRAY_S0", False), tray, CurrentTime);
        XSync(display_, False);
    }
    Window makeTray(unsigned long background) {
        const Window tray = makeWindow(background, 120, 24, true);
        own(tray);
        return tray;
    }

    testing::XvfbServer server_;
    Display* display_ = nullptr;
};

TEST_F(TrayPanelX11, NoTrayNoLooks) {
    const TrayPanelLook look = X11TrayPanel(server_.displayName()).look();
    EXPECT_FALSE(look.recoloursSymbolicIcons);
    EXPECT_FALSE(look.foreground);
    EXPECT_FALSE(look.background);
}

// The tray's window shows its background; the colour it asks icons to use comes as it says.
TEST_F(TrayPanelX11, BackgroundSampledAndColourAsked) {
    const Window tray = makeTray(0xdcdad5);
    TrayPanelLook look = X11TrayPanel(server_.displayName()).look();
    EXPECT_FALSE(look.recoloursSymbolicIcons);
    EXPECT_FALSE(look.foreground);
    ASSERT_TRUE(look.background);
    EXPECT_EQ(*look.background, 0xdcdad5u);

    // foreground, error, warning, success; 16 bits a channel.
    const long colours[12] = {0x1200, 0x3400, 0x5600, 0xffff, 0, 0, 0xffff, 0xffff, 0, 0, 0xffff, 0};
    XChangeProperty(display_, tray, XInternAtom(display_, "_NET_SYSTEM_TRAY_COLORS", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(colours), 12);
    XSync(display_, False);
    look = X11TrayPanel(server_.displayName()).look();
    ASSERT_TRUE(look.foreground);
    EXPECT_EQ(*look.foreground, 0x123456u);
}

// Many trays own the selection with a hidden helper window; their panel is the largest shown
// window of the same program.
TEST_F(TrayPanelX11, HelperOwnerThePanelShows) {
    makeWindow(0x000000, 10, 10, true);
    makeWindow(0x2b2b2b, 800, 26, true);
    own(makeWindow(0xffffff, 1, 1, false));
    const TrayPanelLook look = X11TrayPanel(server_.displayName()).look();
    ASSERT_TRUE(look.background);
    EXPECT_EQ(*look.background, 0x2b2b2bu);
}

}  // namespace
}  // namespace sorane

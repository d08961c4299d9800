/*
 * Finds out how the desktop's tray looks, so that an icon can be matched to it. look() first asks
 * the session bus for a StatusNotifier host and stops there if one runs; otherwise it opens its
 * own X connection, finds the owner of the tray selection, reads the icon colour that the owner
 * publishes and takes the background from the pixels of the tray's visible window. Each step may
 * fail by itself and then leaves its part of the result unset.
 */
#include "platform/linux/tray_panel_x11.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusVariant>

// Xlib's macros (None, Bool, Status) would clash with Qt's names: after Qt.
#include "platform/linux/x_error_trap.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// The server's resource mask, which tells a client's windows apart.
#include <X11/Xlibint.h>

#include <memory>
#include <unordered_map>
#include <vector>

namespace sorane {

namespace {

// The watcher can be on the bus with no host to draw anything, so its name alone is not enough and
// the property is read as well. Any failure on the way counts as no host.
bool statusNotifierHostRuns() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    if (!bus.interface()->isServiceRegistered(watcher).value()) return false;
    QDBusInterface properties(watcher, QStringLiteral("/StatusNotifierWatcher"), QStringLiteral("org.freedesktop.DBus.Properties"), bus);
    properties.setTimeout(1000);
    const QDBusMessage reply = properties.call(QStringLiteral("Get"), watcher, QStringLiteral("IsStatusNotifierHostRegistered"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    return reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

std::optional<std::uint32_t> askedForeground(Display* display, Window tray) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom colours = XInternAtom(display, "_NET_SYSTEM_TRAY_COLORS", False);
    if (XGetWindowProperty(display, tray, colours, 0, 12, False, XA_CARDINAL, &type, &format, &count, &after, &data) != Success)
        return std::nullopt;
    // Takes ownership before the checks, so that the early return below frees the data too.
    std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
    // A missing property also returns Success, with type None and no items, so it is this test
    // that catches it.
    if (type != XA_CARDINAL || format != 32 || count < 3 || !data) return std::nullopt;
    // Format 32 comes as longs, 16 bits a channel.
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    // Keeps the high byte of each channel: 65535, 32768, 0 becomes 0xff8000.
    return static_cast<std::uint32_t>(((values[0] >> 8) & 0xff) << 16 | ((values[1] >> 8) & 0xff) << 8 | ((values[2] >> 8) & 0xff));
}

std::optional<std::uint32_t> sampledBackground(Display* display, Window tray) {
    XWindowAttributes attributes;
    // XGetImage fails with an X error on a window that is unmapped or input-only, so those are
    // turned away first.
    if (!XGetWindowAttributes(display, tray, &attributes) || attributes.map_state != IsViewable || attributes.c_class != InputOutput ||
        attributes.width <= 0 || attributes.height <= 0 || attributes.depth < 24)
        return std::nullopt;
    XImage* image = XGetImage(display, tray, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    std::vector<std::uint32_t> pixels;
    pixels.reserve(static_cast<std::size_t>(attributes.width) * static_cast<std::size_t>(attributes.height));
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            const auto channel = [pixel](unsigned long mask) {
                // An empty mask has no set bit for the loop below to stop at.
                if (!mask) return 0ul;
                int shift = 0;
                while (!((mask >> shift) & 1)) ++shift;
                // Scales any channel width to 0..255. An 8-bit channel keeps its value; in a
                // 10-bit one with mask 0x3ff00000 the shift is 20 and 512 becomes 512 * 255 / 1023
                // = 127.
                return ((pixel & mask) >> shift) * 255 / (mask >> shift);
            };
            pixels.push_back(static_cast<std::uint32_t>(channel(image->red_mask) << 16 | channel(image->green_mask) << 8 |
                                                        channel(image->blue_mask)));
        }
    XDestroyImage(image);
    return X11TrayPanel::commonestColour(pixels.data(), static_cast<int>(pixels.size()));
}

// The tray's shown window: the owner itself, else the largest shown top-level window that the
// same client made (a client's windows share the bits above the server's resource mask).
Window shownTrayWindow(Display* display, Window owner) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, owner, &attributes) && attributes.map_state == IsViewable) return owner;
    // With a resource mask of 0x1fffff, windows 0x2a00003 and 0x2a0000b share the client part
    // 0x2a00000, while 0x2c00001 belongs to another client.
    const unsigned long clientBits = ~static_cast<unsigned long>(display->resource_mask);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return None;
    Window best = None;
    long bestArea = 0;
    for (unsigned i = 0; i < count; ++i) {
        if ((children[i] & clientBits) != (owner & clientBits)) continue;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        // Widened before multiplying, so that the product is not computed as int.
        const long area = static_cast<long>(attributes.width) * attributes.height;
        // Starting from 0, this passes over windows without area; of equal ones the first listed
        // stays.
        if (area > bestArea) {
            bestArea = area;
            best = children[i];
        }
    }
    if (children) XFree(children);
    return best;
}

}  // namespace

// Counts after masking off the top byte, so 0xff303030 and 0x00303030 are one colour. No pixels
// give 0, and a tie goes to whichever the hash map yields first.
std::uint32_t X11TrayPanel::commonestColour(const std::uint32_t* pixels, int count) {
    std::unordered_map<std::uint32_t, int> counts;
    for (int i = 0; i < count; ++i) ++counts[pixels[i] & 0xffffff];
    std::uint32_t commonest = 0;
    int most = 0;
    for (const auto& [colour, n] : counts)
        if (n > most) {
            most = n;
            commonest = colour;
        }
    return commonest;
}

// Opens and closes a connection on every call, so the answer is current but costs round trips to
// the server.
TrayPanelLook X11TrayPanel::look() {
    TrayPanelLook look;
    if (statusNotifierHostRuns()) return look;
    const QByteArray name = displayName_.isEmpty() ? qgetenv("DISPLAY") : displayName_;
    if (name.isEmpty()) return look;
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(name.constData()));
    if (!display) return look;
    // Set only once the display is open; from here on even a desktop without a tray owner reports
    // false.
    look.recoloursSymbolicIcons = false;
    // Declared after the display, so it is destroyed before the connection closes.
    XErrorTrap trap(display.get());
    const QByteArray selection = "_NET_SYSTEM_TRAY_S" + QByteArray::number(DefaultScreen(display.get()));
    const Window tray = XGetSelectionOwner(display.get(), XInternAtom(display.get(), selection.constData(), False));
    if (tray == None) return look;
    look.foreground = askedForeground(display.get(), tray);
    // The colour property is read from the selection's owner, but the pixels must come from a
    // window that is shown, which may be a different one.
    if (const Window shown = shownTrayWindow(display.get(), tray)) look.background = sampledBackground(display.get(), shown);
    return look;
}

}  // namespace sorane

/*
 * Sends synthetic key events over a private X connection. Each press or release is flushed
 * immediately, and both do nothing when the display or XTest is unavailable; tap and chord are
 * built from them.
 */
#include "platform/linux/xtest_keys.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <vector>

namespace sorane {

XTestKeys::XTestKeys(const QByteArray& displayName)
    : display_(XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData())) {
    int event = 0, error = 0, major = 0, minor = 0;
    usable_ = display_ && XTestQueryExtension(display_, &event, &error, &major, &minor);
}

XTestKeys::~XTestKeys() {
    if (display_) XCloseDisplay(display_);
}

void XTestKeys::press(int keycode) {
    if (!usable_) return;
    XTestFakeKeyEvent(display_, static_cast<unsigned>(keycode), True, CurrentTime);
    XFlush(display_);
}

void XTestKeys::release(int keycode) {
    if (!usable_) return;
    XTestFakeKeyEvent(display_, static_cast<unsigned>(keycode), False, CurrentTime);
    XFlush(display_);
}

void XTestKeys::tap(int keycode) {
    press(keycode);
    release(keycode);
}

void XTestKeys::chord(std::initializer_list<int> keycodes) {
    const std::vector<int> keys(keycodes);
    for (int keycode : keys) press(keycode);
    // The first key stays down longest, so a leading modifier covers the others: {37, 55} goes 37
    // down, 55 down, 55 up, 37 up.
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) release(*it);
}

void XTestKeys::sync() {
    if (display_) XSync(display_, False);
}

}  // namespace sorane

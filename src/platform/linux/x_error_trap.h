#pragma once

#include <X11/Xlib.h>

namespace sorane {

// Xlib's default error handler ends the process; a window or a selection owner may vanish
// between our requests. While a trap lives, errors are ignored; it syncs before it goes.
class XErrorTrap {
public:
    explicit XErrorTrap(Display* display) : display_(display), previous_(XSetErrorHandler(ignore)) {}
    ~XErrorTrap() {
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

private:
    static int ignore(Display*, XErrorEvent*) { return 0; }
    Display* display_;
    int (*previous_)(Display*, XErrorEvent*);
};

}  // namespace sorane

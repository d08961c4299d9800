#include "platform/linux/overlay_window_x11.h"

#include <QGuiApplication>
#include <QRegion>
#include <QWindow>

#include <vector>

// X headers last: their macros (None, Bool, Status...) would clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shapeconst.h>

namespace sorane {

namespace {

Display* toolkitDisplay() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

Atom atom(Display* display, const char* name) { return XInternAtom(display, name, False); }

void setAtoms(Display* display, Window window, const char* property, const std::vector<const char*>& names) {
    std::vector<Atom> atoms;
    for (const char* name : names) atoms.push_back(atom(display, name));
    XChangeProperty(display, window, atom(display, property), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
}

void setShape(Display* display, Window window, int kind, const std::vector<XRectangle>& rectangles) {
    XserverRegion region = XFixesCreateRegion(display, const_cast<XRectangle*>(rectangles.data()),
                                              static_cast<int>(rectangles.size()));
    XFixesSetWindowShapeRegion(display, window, kind, 0, 0, region);
    XFixesDestroyRegion(display, region);
}

}  // namespace

void X11OverlayWindowTraits::prepare(QWindow& qwindow) {
    Display* display = toolkitDisplay();
    if (!display) return;
    const Window window = static_cast<Window>(qwindow.winId());

    // The window is unmanaged (override-redirect), so no window manager stacks, focuses or lists
    // it; the hints still say what it is to compositing managers and to desktops that read them
    // anyway. Utility is the fallback of those that know no notification type.
    setAtoms(display, window, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_UTILITY"});
    // Set before each map, as the window manager reads them then and drops them on withdrawal;
    // the toolkit merges its own states into this list when it maps the window.
    setAtoms(display, window, "_NET_WM_STATE",
             {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"});
    const unsigned long allDesktops = 0xFFFFFFFF;
    XChangeProperty(display, window, atom(display, "_NET_WM_DESKTOP"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&allDesktops), 1);

    // No input model: the input hint off and no WM_TAKE_FOCUS, so no window manager hands us
    // the focus, not even to pass it on.
    XWMHints* hints = XGetWMHints(display, window);
    XWMHints fresh{};
    XWMHints* target = hints ? hints : &fresh;
    target->flags |= InputHint;
    target->input = False;
    XSetWMHints(display, window, target);
    if (hints) XFree(hints);
    Atom* protocols = nullptr;
    int count = 0;
    if (XGetWMProtocols(display, window, &protocols, &count)) {
        const Atom takeFocus = atom(display, "WM_TAKE_FOCUS");
        std::vector<Atom> kept;
        for (int i = 0; i < count; ++i)
            if (protocols[i] != takeFocus) kept.push_back(protocols[i]);
        XSetWMProtocols(display, window, kept.data(), static_cast<int>(kept.size()));
        XFree(protocols);
    }

    // An empty input shape: pointer events go to whatever lies underneath.
    setShape(display, window, ShapeInput, {});
    XFlush(display);
}

bool X11OverlayWindowTraits::isCompositing(QWindow& qwindow) {
    Display* display = toolkitDisplay();
    if (!display) return true;
    XWindowAttributes attributes{};
    int screen = DefaultScreen(display);
    if (XGetWindowAttributes(display, static_cast<Window>(qwindow.winId()), &attributes) && attributes.screen)
        screen = XScreenNumberOfScreen(attributes.screen);
    // A compositing manager owns this selection for as long as it runs (EWMH).
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    return XGetSelectionOwner(display, atom(display, name.constData())) != 0;
}

void X11OverlayWindowTraits::setVisibleShape(QWindow& qwindow, const QRegion& region) {
    Display* display = toolkitDisplay();
    if (!display) return;
    const qreal ratio = qwindow.devicePixelRatio();
    std::vector<XRectangle> rectangles;
    for (const QRect& r : region) {
        const QRect native(QPoint(qRound(r.x() * ratio), qRound(r.y() * ratio)),
                           QPoint(qRound((r.x() + r.width()) * ratio) - 1, qRound((r.y() + r.height()) * ratio) - 1));
        rectangles.push_back({static_cast<short>(native.x()), static_cast<short>(native.y()),
                              static_cast<unsigned short>(native.width()), static_cast<unsigned short>(native.height())});
    }
    setShape(display, static_cast<Window>(qwindow.winId()), ShapeBounding, rectangles);
    XFlush(display);
}

void X11OverlayWindowTraits::clearVisibleShape(QWindow& qwindow) {
    Display* display = toolkitDisplay();
    if (!display) return;
    XFixesSetWindowShapeRegion(display, static_cast<Window>(qwindow.winId()), ShapeBounding, 0, 0, 0);
    XFlush(display);
}

std::unique_ptr<OverlayWindowTraits> makeOverlayWindowTraits() { return std::make_unique<X11OverlayWindowTraits>(); }

}  // namespace sorane

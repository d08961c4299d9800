/*
 * Chooses a paste chord for the X window that has the focus and sends it as key events.
 * methodForFocusedWindow takes the WM_CLASS names that focusedWindow finds, lets methodForClass
 * pick the chord from them and adds the window to the result. send later reads the chord from that
 * result. Both steps use the display connection held by keys_, so without a usable one the lookup
 * answers an empty window and send returns at once.
 */
#include "platform/linux/paste_xtest.h"

#include <QStringList>

// Xlib defines Bool and Status as macros: after every Qt header.
#include <X11/Xlib.h>
#include "platform/linux/x_error_trap.h"
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace sorane {
namespace {

// XKeysymToKeycode answers 0 when no key of the current mapping carries the symbol. The fallback
// keeps keycode 0, which names no key, out of the chord.
KeyCode keycodeOr(Display* display, KeySym symbol, KeyCode fallback) {
    const KeyCode code = XKeysymToKeycode(display, symbol);
    return code != 0 ? code : fallback;
}

}  // namespace

PasteMethod XTestPaste::methodForClass(const QByteArray& instance, const QByteArray& windowClass) {
    // Shift+Insert pastes the primary selection here; Control+Shift+V means nothing to xterm and
    // reaches its shell as ^V, which quotes the user's next key.
    static const QStringList primaryPasting = {
        QStringLiteral("xterm"), QStringLiteral("uxterm"), QStringLiteral("rxvt"),  QStringLiteral("urxvt"),
        QStringLiteral("rxvt-unicode"), QStringLiteral("aterm"), QStringLiteral("eterm"), QStringLiteral("mlterm"),
    };
    // Control+Shift+V pastes the clipboard; Control+V is a key the shell gets.
    static const QStringList clipboardPasting = {
        QStringLiteral("gnome-terminal"), QStringLiteral("gnome-terminal-server"), QStringLiteral("konsole"),
        QStringLiteral("xfce4-terminal"), QStringLiteral("mate-terminal"), QStringLiteral("lxterminal"),
        QStringLiteral("qterminal"), QStringLiteral("terminator"), QStringLiteral("tilix"),
        QStringLiteral("alacritty"), QStringLiteral("kitty"), QStringLiteral("st"), QStringLiteral("st-256color"),
        QStringLiteral("sakura"), QStringLiteral("terminology"), QStringLiteral("guake"), QStringLiteral("tilda"),
        QStringLiteral("yakuake"), QStringLiteral("cool-retro-term"), QStringLiteral("wezterm"),
        QStringLiteral("org.wezfurlong.wezterm"), QStringLiteral("kgx"), QStringLiteral("ptyxis"),
        QStringLiteral("x-terminal-emulator"), QStringLiteral("foot"), QStringLiteral("termite"),
        QStringLiteral("roxterm"), QStringLiteral("lxqt-terminal"), QStringLiteral("deepin-terminal"),
    };
    // The instance is checked against both lists before the class is looked at, so a known
    // instance decides alone. With instance "work" and class "XTerm" the first round matches
    // nothing and the second, lowercased to "xterm", gives Shift+Insert. Names must match whole.
    for (const QByteArray& name : {instance, windowClass}) {
        const QString lower = QString::fromUtf8(name).toLower();
        if (primaryPasting.contains(lower)) return {PasteChord::shiftInsert, true, 0, true};
        if (clipboardPasting.contains(lower)) return {PasteChord::controlShiftV, false, 0, true};
    }
    // Two empty names, as when no focused window was found, also end here.
    return {PasteChord::controlV, false};
}

XTestPaste::FocusedWindow XTestPaste::focusedWindow() {
    if (!isAvailable()) return {};
    Display* display = keys_.display();
    // Windows of other clients can vanish between two requests, and Xlib's default error handler
    // would end the process, so the trap stands before the first request.
    XErrorTrap trap(display);
    Window window = 0;
    int revert = 0;
    // The answer may be None or PointerRoot, which are no windows to query; the loop condition
    // passes over both.
    XGetInputFocus(display, &window, &revert);
    // Toolkits often focus a child of the window that carries WM_CLASS; climb to it.
    for (int depth = 0; window != None && window != PointerRoot && depth < 32; ++depth) {
        XClassHint hint{};
        if (XGetClassHint(display, window, &hint)) {
            // The names are copied into byte arrays first, because the strings belong to Xlib and
            // are freed just below.
            FocusedWindow found{window, hint.res_name ? QByteArray(hint.res_name) : QByteArray(),
                                hint.res_class ? QByteArray(hint.res_class) : QByteArray()};
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
            return found;
        }
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count)) break;
        if (children) XFree(children);
        // A parent equal to the root means the top of this branch had no WM_CLASS either. The root
        // itself is not asked.
        if (parent == root) break;
        window = parent;
    }
    return {};
}

std::pair<QByteArray, QByteArray> XTestPaste::focusedWindowClass() {
    const FocusedWindow focused = focusedWindow();
    return {focused.instance, focused.windowClass};
}

PasteMethod XTestPaste::methodForFocusedWindow() {
    const FocusedWindow focused = focusedWindow();
    PasteMethod method = methodForClass(focused.instance, focused.windowClass);
    method.window = focused.window;
    return method;
}

void XTestPaste::send(const PasteMethod& method) {
    if (!isAvailable()) return;
    Display* display = keys_.display();
    XErrorTrap trap(display);
    // A key the user holds through XTest (or a modifier we pressed) would join the chord.
    char keys[32] = {};
    // One bit for each of 256 keycodes: keycode 50 is bit 2 of byte 6.
    XQueryKeymap(display, keys);
    if (XModifierKeymap* map = XGetModifierMapping(display)) {
        // The map has eight modifiers with max_keypermod slots each, and unused slots hold 0. Only
        // modifier keys that are down now are released.
        for (int i = 0; i < 8 * map->max_keypermod; ++i) {
            const KeyCode code = map->modifiermap[i];
            if (code != 0 && (keys[code / 8] & (1 << (code % 8)))) keys_.release(code);
        }
        XFreeModifiermap(map);
    }

    // 37, 50, 55 and 118 are Control_L, Shift_L, V and Insert on the usual evdev keymaps.
    const KeyCode control = keycodeOr(display, XK_Control_L, 37);
    const KeyCode shift = keycodeOr(display, XK_Shift_L, 50);
    switch (method.chord) {
    case PasteChord::controlV: keys_.chord({control, keycodeOr(display, XK_v, 55)}); break;
    case PasteChord::controlShiftV: keys_.chord({control, shift, keycodeOr(display, XK_v, 55)}); break;
    case PasteChord::shiftInsert: keys_.chord({shift, keycodeOr(display, XK_Insert, 118)}); break;
    }
}

}  // namespace sorane

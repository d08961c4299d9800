// A keyboard for a Wayland test desktop: a virtual keyboard (the zwp_virtual_keyboard_v1
// protocol of wlroots compositors) that carries the standard keymap (evdev, pc105, us), so that
// the seat has a keyboard as a user's would and keys arrive as that keyboard's. Commands on
// standard input, one answer line each ("ok" or "error"):
//   press <evdev code>, release <evdev code>, tap <evdev code>
// "ready" once the compositor has the keyboard.

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// The protocol's two interfaces, as its XML describes them; no generated code for it is packaged.
extern const wl_interface virtualKeyboardInterface;
// One entry for each argument of the signature "on": the existing seat object, then the new
// keyboard's interface. That interface is declared ahead because its definition needs tables that
// come further down.
const wl_interface* createTypes[] = {&wl_seat_interface, &virtualKeyboardInterface};
// libwayland looks up a type for each argument, so this array must be at least as long as the
// longest signature using it, the four of "uuuu".
const wl_interface* noTypes[] = {nullptr, nullptr, nullptr, nullptr};
const wl_message managerRequests[] = {{"create_virtual_keyboard", "on", createTypes}};
const wl_interface managerInterface = {"zwp_virtual_keyboard_manager_v1", 1, 1, managerRequests, 0, nullptr};
// A request's position here is its opcode on the wire, so the order must stay that of the protocol
// and of the enum below. The "h" in keymap is a file descriptor.
const wl_message keyboardRequests[] = {
    {"keymap", "uhu", noTypes},
    {"key", "uuu", noTypes},
    {"modifiers", "uuuu", noTypes},
    {"destroy", "", noTypes},
};
const wl_interface virtualKeyboardInterface = {"zwp_virtual_keyboard_v1", 1, 4, keyboardRequests, 0, nullptr};
enum : uint32_t { keymapRequest = 0, keyRequest = 1, modifiersRequest = 2, destroyRequest = 3 };

struct Globals {
    wl_seat* seat = nullptr;
    wl_proxy* manager = nullptr;
};

// Keeps the first seat announced. Both globals are bound at version 1, which any advertised
// version covers.
void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* globals = static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !globals->seat)
        globals->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, managerInterface.name) == 0)
        globals->manager = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &managerInterface, 1));
}
void globalRemove(void*, wl_registry*, uint32_t) {}

// Only differences between these times mean anything, as the cast wraps about every 49.7 days. 12
// s and 345678901 ns give 12345.
uint32_t milliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint32_t(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

}  // namespace

int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "wayland_keyboard: no compositor\n");
        return 1;
    }
    Globals globals;
    static const wl_registry_listener listener{global, globalRemove};
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &globals);
    // The globals arrive as events; when this returns, the listener has run for those announced so
    // far, and the pointers can be checked.
    wl_display_roundtrip(display);
    if (!globals.seat || !globals.manager) {
        std::fprintf(stderr, "wayland_keyboard: the compositor has no seat or no virtual keyboards\n");
        return 1;
    }

    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    xkb_keymap* keymap = context ? xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    if (!keymap) {
        std::fprintf(stderr, "wayland_keyboard: no keymap\n");
        return 1;
    }
    xkb_state* state = xkb_state_new(keymap);
    char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    // The size counts the terminating NUL, and the same number goes to the compositor with the
    // descriptor.
    const size_t size = std::strlen(text) + 1;
    const int fd = memfd_create("keymap", MFD_CLOEXEC);
    if (fd < 0 || write(fd, text, size) != ssize_t(size)) return 1;
    std::free(text);

    // The nullptr holds the place of the new object's id, which libwayland fills in; the call
    // returns the proxy for it.
    auto* keyboard = wl_proxy_marshal_flags(globals.manager, 0, &virtualKeyboardInterface, 1, 0, globals.seat, nullptr);
    // The keymap must come before any key, which the protocol otherwise answers with an error.
    wl_proxy_marshal_flags(keyboard, keymapRequest, nullptr, 1, 0, uint32_t(XKB_KEYMAP_FORMAT_TEXT_V1), fd, uint32_t(size));
    // libwayland duplicated the descriptor while marshalling, so closing ours does not disturb the
    // request.
    close(fd);
    wl_display_roundtrip(display);
    std::printf("ready\n");
    std::fflush(stdout);

    // The client says the modifiers itself: those of the keymap's state after each key.
    const auto send = [&](uint32_t code, bool down) {
        wl_proxy_marshal_flags(keyboard, keyRequest, nullptr, 1, 0, milliseconds(), code, uint32_t(down ? 1 : 0));
        // XKB keycodes lie 8 above evdev's, while the key request takes the evdev code: left Shift
        // is 42 there and 50 here. The update must precede the serializing below, so that pressing
        // Shift already reports it as depressed.
        xkb_state_update_key(state, code + 8, down ? XKB_KEY_DOWN : XKB_KEY_UP);
        wl_proxy_marshal_flags(keyboard, modifiersRequest, nullptr, 1, 0,
                               uint32_t(xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED)),
                               uint32_t(xkb_state_serialize_mods(state, XKB_STATE_MODS_LATCHED)),
                               uint32_t(xkb_state_serialize_mods(state, XKB_STATE_MODS_LOCKED)),
                               uint32_t(xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE)));
    };
    char line[128];
    while (std::fgets(line, sizeof line, stdin)) {
        char command[16] = {};
        unsigned code = 0;
        // Both fields must parse: "tap 30" gives 2, a bare "tap" gives 1 and is answered with an
        // error. The width 15 leaves room for the NUL.
        bool ok = std::sscanf(line, "%15s %u", command, &code) == 2;
        if (ok && std::strcmp(command, "press") == 0) send(code, true);
        else if (ok && std::strcmp(command, "release") == 0) send(code, false);
        else if (ok && std::strcmp(command, "tap") == 0) {
            send(code, true);
            send(code, false);
        } else {
            ok = false;
        }
        // The round trip sends the queued requests and waits until the compositor has handled
        // them, so "ok" is not printed before that; a lost connection gives "error".
        ok = ok && wl_display_roundtrip(display) >= 0;
        std::printf(ok ? "ok\n" : "error\n");
        std::fflush(stdout);
    }
    // The flag also destroys the proxy on our side, so the keyboard must not be used after this.
    wl_proxy_marshal_flags(keyboard, destroyRequest, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    xkb_state_unref(state);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    wl_display_disconnect(display);
    return 0;
}

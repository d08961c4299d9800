// Keys for KWin's own test desktop: KWin's fake input protocol (org_kde_kwin_fake_input,
// version 4 for its keyboard), the one way KWin takes key presses from a client. The keys go
// through KWin's input handling as a keyboard's would, global shortcuts first. KWin offers the
// protocol to trusted programs only, or to every client when it runs without permission checks.
// Commands on standard input, one answer line each ("ok" or "error"):
//   press <evdev code>, release <evdev code>
// "ready" once KWin has taken the client.

#include <wayland-client.h>

#include <cstdio>
#include <cstring>

namespace {

// The protocol's requests up to version 4, as its XML describes them; no generated code for it
// is packaged.
const wl_interface* noTypes[] = {nullptr, nullptr, nullptr};
const wl_message fakeInputRequests[] = {
    {"authenticate", "ss", noTypes},          {"pointer_motion", "ff", noTypes},
    {"button", "uu", noTypes},                {"axis", "uf", noTypes},
    {"touch_down", "2uff", noTypes},          {"touch_motion", "2uff", noTypes},
    {"touch_up", "2u", noTypes},              {"touch_cancel", "2", noTypes},
    {"touch_frame", "2", noTypes},            {"pointer_motion_absolute", "3ff", noTypes},
    {"keyboard_key", "4uu", noTypes},
};
const wl_interface fakeInputInterface = {"org_kde_kwin_fake_input", 4, 11, fakeInputRequests, 0, nullptr};
enum : uint32_t { authenticateRequest = 0, keyboardKeyRequest = 10 };

void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    auto** fakeInput = static_cast<wl_proxy**>(data);
    if (std::strcmp(interface, fakeInputInterface.name) == 0 && version >= 4 && !*fakeInput)
        *fakeInput = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &fakeInputInterface, 4));
}
void globalRemove(void*, wl_registry*, uint32_t) {}

}  // namespace

int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "kwin_keys: no compositor\n");
        return 1;
    }
    wl_proxy* fakeInput = nullptr;
    static const wl_registry_listener listener{global, globalRemove};
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &fakeInput);
    wl_display_roundtrip(display);
    if (!fakeInput) {
        std::fprintf(stderr, "kwin_keys: the compositor offers no fake input of version 4 to this client\n");
        return 1;
    }
    // KWin ignores a device's events until it has asked; it grants every request.
    wl_proxy_marshal_flags(fakeInput, authenticateRequest, nullptr, 4, 0, "kwin_keys", "test keys");
    wl_display_roundtrip(display);
    std::printf("ready\n");
    std::fflush(stdout);

    char line[128];
    while (std::fgets(line, sizeof line, stdin)) {
        char command[16] = {};
        unsigned code = 0;
        bool ok = std::sscanf(line, "%15s %u", command, &code) == 2;
        const bool press = ok && std::strcmp(command, "press") == 0;
        ok = ok && (press || std::strcmp(command, "release") == 0);
        if (ok) wl_proxy_marshal_flags(fakeInput, keyboardKeyRequest, nullptr, 4, 0, code, uint32_t(press ? 1 : 0));
        ok = ok && wl_display_roundtrip(display) >= 0;
        std::printf(ok ? "ok\n" : "error\n");
        std::fflush(stdout);
    }
    wl_proxy_destroy(fakeInput);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return 0;
}

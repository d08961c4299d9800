// The input method's side of text delivery: Sorane asks over the session bus, and the text is
// committed into the input context that has the focus, as a typed word would be. No clipboard,
// no synthesized keystroke, and it reaches Wayland clients as well as X11 ones.
#include <fcitx-utils/dbus/bus.h>
#include <fcitx-utils/dbus/objectvtable.h>
#include <fcitx-utils/key.h>
#include <fcitx/addonfactory.h>
#include <fcitx/addoninstance.h>
#include <fcitx/addonmanager.h>
#include <fcitx/event.h>
#include <fcitx/inputcontext.h>
#include <fcitx/inputpanel.h>
#include <fcitx/instance.h>
#include <dbus_public.h>
#include <wayland_public.h>

#include <wayland-client.h>

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <poll.h>

namespace {

constexpr char objectPath[] = "/com/pelgo/brightfern/vuderoro";
constexpr char interfaceName[] = "com.pelgo.brightfern.vuderoro.InputMethod";

// The keys the trigger can be, by X keycode (evdev + 8), their left-hand twins (held, they
// spoil a press of the trigger, as on the X display) and Esc. Any other key is reported without
// its code: Sorane only needs to know that one was pressed while the trigger was down.
bool isReportedKey(int code) {
    switch (code) {
    case 9:    // Escape
    case 37:   // Control_L
    case 50:   // Shift_L
    case 64:   // Alt_L
    case 133:  // Super_L
    case 62:   // Shift_R
    case 105:  // Control_R
    case 108:  // Alt_R or ISO_Level3_Shift
    case 134:  // Super_R
    case 151:  // XF86WakeUp, where fn reaches the keyboard layer
        return true;
    default: return false;
    }
}

// fcitx5's connections to Wayland compositors. Its Wayland frontends only write out their
// requests when the compositor next sends an event: a commit made outside that, as ours is,
// waits in the connection's buffer until the user presses a key, and then lands in whatever
// field has the focus by that time.
class WaylandConnections {
public:
    void added(const std::string& name, wl_display* display) { displays_.emplace_back(name, display); }
    void removed(const std::string& name) { std::erase_if(displays_, [&](const auto& d) { return d.first == name; }); }

    // Writes out what the frontends have queued, waiting a little for a full socket to drain;
    // false when some of it is still unsent, or there is no connection to write it to.
    bool flush() const {
        bool sent = !displays_.empty();
        for (const auto& [name, display] : displays_) sent = flush(display) && sent;
        return sent;
    }

private:
    static bool flush(wl_display* display) {
        // Well inside the time Sorane waits for the answer.
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (wl_display_flush(display) >= 0) return true;
            if (errno != EAGAIN) return false;
            pollfd writable{wl_display_get_fd(display), POLLOUT, 0};
            ::poll(&writable, 1, 10);
        }
        return false;
    }

    std::vector<std::pair<std::string, wl_display*>> displays_;
};

// The frontends whose input contexts are Wayland clients' text inputs, reached through a
// connection to the compositor rather than through the client itself.
bool isWaylandFrontend(std::string_view frontend) { return frontend == "wayland" || frontend == "wayland_v2"; }

class Delivery final : public fcitx::dbus::ObjectVTable<Delivery> {
public:
    Delivery(fcitx::Instance* instance, const WaylandConnections& wayland) : instance_(instance), wayland_(wayland) {}

    // Answers "delivered", or why not: "noFocus", "secureField", "composing", "terminal" for
    // lines into a terminal, or "unverified" when the text could not be sent on to the compositor.
    std::string commit(const std::string& text) {
        fcitx::InputContext* context = instance_->mostRecentInputContext();
        if (!context || !context->hasFocus()) return "noFocus";
        if (context->capabilityFlags().testAny(fcitx::CapabilityFlag::PasswordOrSensitive)) return "secureField";
        // A committed line break runs the terminal's line; its paste is guarded.
        if (context->capabilityFlags().test(fcitx::CapabilityFlag::Terminal) &&
            text.find_first_of("\r\n") != std::string::npos)
            return "terminal";
        // The user's unconfirmed entry is theirs: never confirm, discard or mix into it.
        fcitx::InputPanel& panel = context->inputPanel();
        if (!panel.preedit().empty() || !panel.clientPreedit().empty()) return "composing";
        context->commitString(text);
        if (isWaylandFrontend(context->frontend()) && !wayland_.flush()) return "unverified";
        return "delivered";
    }

    // The program whose field has the focus, as the frontend knows it; empty without focus.
    std::string focusedProgram() {
        fcitx::InputContext* context = instance_->mostRecentInputContext();
        return context && context->hasFocus() ? context->program() : std::string();
    }

    void reportKey(int code, bool pressed, int time) { key(isReportedKey(code) ? code : 0, pressed, time); }

private:
    FCITX_OBJECT_VTABLE_METHOD(commit, "Commit", "s", "s");
    FCITX_OBJECT_VTABLE_METHOD(focusedProgram, "FocusedProgram", "", "s");
    FCITX_OBJECT_VTABLE_SIGNAL(key, "Key", "ubi")

    fcitx::Instance* instance_;
    const WaylandConnections& wayland_;
};

class SoraneAddon final : public fcitx::AddonInstance {
    fcitx::Instance* instance_;

public:
    // Before its first use: the loader's return type is deduced from its body.
    FCITX_ADDON_DEPENDENCY_LOADER(dbus, instance_->addonManager())
    FCITX_ADDON_DEPENDENCY_LOADER(wayland, instance_->addonManager())

    explicit SoraneAddon(fcitx::Instance* instance) : instance_(instance), delivery_(instance, waylandConnections_) {
        if (fcitx::AddonInstance* module = dbus()) {
            if (fcitx::dbus::Bus* bus = module->call<fcitx::IDBusModule::bus>())
                bus->addObjectVTable(objectPath, interfaceName, delivery_);
        }
        // Told of the connections open already as well as of later ones.
        if (fcitx::AddonInstance* module = wayland()) {
            connectionCreated_ = module->call<fcitx::IWaylandModule::addConnectionCreatedCallback>(
                [this](const std::string& name, wl_display* display, fcitx::FocusGroup*) {
                    waylandConnections_.added(name, display);
                });
            connectionClosed_ = module->call<fcitx::IWaylandModule::addConnectionClosedCallback>(
                [this](const std::string& name, wl_display*) { waylandConnections_.removed(name); });
        }
        // Before the input method sees the key, so an engine that eats it still lets us know;
        // never filtered, so the field and the engine get every key as before.
        watchers_.emplace_back(instance_->watchEvent(
            fcitx::EventType::InputContextKeyEvent, fcitx::EventWatcherPhase::PreInputMethod,
            [this](fcitx::Event& event) {
                auto& key = static_cast<fcitx::KeyEvent&>(event);
                delivery_.reportKey(key.rawKey().code(), !key.isRelease(), key.time());
            }));
    }

private:
    WaylandConnections waylandConnections_;
    Delivery delivery_;
    std::unique_ptr<fcitx::HandlerTableEntry<fcitx::WaylandConnectionCreated>> connectionCreated_;
    std::unique_ptr<fcitx::HandlerTableEntry<fcitx::WaylandConnectionClosed>> connectionClosed_;
    std::vector<std::unique_ptr<fcitx::HandlerTableEntry<fcitx::EventHandler>>> watchers_;
};

class SoraneAddonFactory final : public fcitx::AddonFactory {
    fcitx::AddonInstance* create(fcitx::AddonManager* manager) override { return new SoraneAddon(manager->instance()); }
};

}  // namespace

FCITX_ADDON_FACTORY(SoraneAddonFactory)

#pragma once

#include "platform/keyboard_events.h"

namespace sorane::testing {

// A keyboard the test types on: events go straight to the installed handler.
class FakeKeyboardEventSource final : public KeyboardEventSource {
public:
    bool refuse = false;  // the desktop refuses the monitor
    int installs = 0;
    int uninstalls = 0;
    Handler lastHandler;  // kept after uninstalling, to send to a handler that outlived its monitor

    bool install(Handler handler) override {
        ++installs;
        handler_ = {};
        if (refuse) return false;
        handler_ = handler;
        lastHandler = std::move(handler);
        return true;
    }
    void uninstall() override {
        ++uninstalls;
        handler_ = {};
    }
    bool installed() const { return static_cast<bool>(handler_); }

    void send(const KeyboardEvent& event) {
        if (!handler_) return;
        const Handler handler = handler_;  // the handler may uninstall us
        handler(event);
    }
    void flagsChanged(int keyCode, std::uint32_t flags, double time) {
        send({KeyboardEvent::Type::flagsChanged, keyCode, flags, time});
    }
    void keyDown(int keyCode, std::uint32_t flags, double time) {
        send({KeyboardEvent::Type::keyDown, keyCode, flags, time});
    }

private:
    Handler handler_;
};

}  // namespace sorane::testing

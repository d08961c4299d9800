#pragma once

#include "core/dictation.h"
#include "core/settings.h"
#include "keys/tap_detector.h"
#include "platform/keyboard_events.h"

#include <QThread>

#include <cstdint>
#include <functional>
#include <memory>

namespace sorane {

// Where a trigger key shows in the keyboard events: its key code, and the flag bit that is
// set while it is down.
struct TriggerKeyCode {
    int keyCode;
    std::uint32_t flagBit;
};
TriggerKeyCode triggerKeyCode(TriggerKey key);

// Watches the whole desktop's keyboard for the user's trigger key and turns its presses into
// tap and hold actions; reports Esc and the key's up/down state too. Never consumes a key.
// Follows the settings' key and mode at every event, so neither needs a restart.
class HotkeyMonitor {
public:
    // Bits that count as another modifier being held (the trigger's own bit is left out).
    static constexpr std::uint32_t otherModifiersMask = 0x80207F;

    HotkeyMonitor(VoiceInputSettings& settings, std::shared_ptr<KeyboardEventSource> source,
                  std::function<void(TapAction)> onAction, std::function<void()> onEscape,
                  std::function<void(bool)> onKeyChange);
    ~HotkeyMonitor();
    HotkeyMonitor(const HotkeyMonitor&) = delete;
    HotkeyMonitor& operator=(const HotkeyMonitor&) = delete;

    // Installs the event source anew; a source the desktop refuses is simply not installed.
    void start();
    void stop();
    bool isWatching() const { return installed_; }

    // One event, as the source delivers it; must run on the main thread.
    void handle(const KeyboardEvent& event);

private:
    VoiceInputSettings& settings_;
    std::shared_ptr<KeyboardEventSource> source_;
    std::function<void(TapAction)> onAction_;
    std::function<void()> onEscape_;
    std::function<void(bool)> onKeyChange_;
    TapDetector detector_;
    bool installed_ = false;
    QThread* mainThread_;
    // Handlers hold this weakly: events that reach one after the monitor is gone are ignored.
    std::shared_ptr<HotkeyMonitor*> self_;
};

}  // namespace sorane

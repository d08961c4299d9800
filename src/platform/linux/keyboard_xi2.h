#pragma once

#include "platform/keyboard_events.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>

namespace sorane {

// Turns X key presses and releases (X keycodes, server milliseconds) into keyboard events.
// Raw events carry no modifier state, so the held keys are tracked here and the flags are
// derived from them. The right-hand trigger keys are found by keycode, the same physical key
// in every layout (keycode 108 is Alt_R in some layouts and ISO_Level3_Shift in others); the
// rest by the keysym the layout puts on the key.
class XKeyTranslator {
public:
    static constexpr int keycodeCount = 256;
    using KeySet = std::bitset<keycodeCount>;

    enum class Role : std::uint8_t {
        ordinary,
        escape,
        otherModifier,
        capsLock,
        leftShift,
        rightShift,
        leftControl,
        rightControl,
        leftOption,
        rightOption,
        leftCommand,
        rightCommand,
        function
    };

    XKeyTranslator();

    // baseKeysyms: each keycode's first keysym (0 for none); modifierKeys: the keycodes in the
    // modifier map.
    void setMapping(const std::array<std::uint32_t, keycodeCount>& baseKeysyms, const KeySet& modifierKeys);
    void setHeld(const KeySet& held) { held_ = held; }
    const KeySet& held() const { return held_; }
    Role role(int keycode) const;

    std::optional<KeyboardEvent> press(int keycode, std::uint32_t serverMilliseconds);
    std::optional<KeyboardEvent> release(int keycode, std::uint32_t serverMilliseconds);
    std::uint32_t flags() const;

private:
    double seconds(std::uint32_t serverMilliseconds);
    int virtualKeyCode(int keycode) const;

    std::array<Role, keycodeCount> roles_{};
    KeySet held_;
    // Server time is 32-bit milliseconds and wraps after 49.7 days; these extend it.
    std::optional<std::uint32_t> lastMilliseconds_;
    std::uint64_t wraps_ = 0;
};

// XInput 2.2 raw key events of the root window, on a connection of its own, read on the main
// thread through a socket notifier. Only observes: nothing is grabbed or consumed, and raw
// events arrive even while another client grabs the keyboard. The connection, once made, lasts
// as long as the source; uninstalling only drops the selection.
class Xi2KeyboardEventSource final : public KeyboardEventSource {
public:
    // An empty name means the display in $DISPLAY.
    explicit Xi2KeyboardEventSource(QByteArray displayName = {});
    ~Xi2KeyboardEventSource() override;

    bool install(Handler handler) override;
    void uninstall() override;

    // Why the desktop's keys cannot be watched, or nullopt when an X display may serve.
    static std::optional<QString> unavailableReason(const QByteArray& displayName);

private:
    struct Connection;
    bool connect();
    void dispatch();
    void reportOnce(const QString& reason);

    QByteArray displayName_;
    std::unique_ptr<Connection> connection_;
    std::shared_ptr<Handler> handler_;
    QString lastReported_;
};

}  // namespace sorane

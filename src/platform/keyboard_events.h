#pragma once

#include <cstdint>
#include <functional>

namespace sorane {

// One key event in the form the trigger-key logic reads: a key code in the classic virtual
// key numbering, the modifier flags with the device-dependent left/right bits, and the time.
struct KeyboardEvent {
    enum class Type { keyDown, flagsChanged };

    Type type = Type::keyDown;
    int keyCode = 0;
    std::uint32_t modifierFlags = 0;
    double time = 0;  // seconds since an arbitrary start; only ever subtracted

    bool operator==(const KeyboardEvent&) const = default;
};

// Key codes the trigger-key logic knows. A source reports any other key with a code at or
// above otherKeyBase, so it can never be mistaken for one of these.
namespace keycode {
inline constexpr int escape = 53;
inline constexpr int rightCommand = 54;
inline constexpr int leftCommand = 55;
inline constexpr int leftShift = 56;
inline constexpr int capsLock = 57;
inline constexpr int leftOption = 58;
inline constexpr int leftControl = 59;
inline constexpr int rightShift = 60;
inline constexpr int rightOption = 61;
inline constexpr int rightControl = 62;
inline constexpr int function = 63;
inline constexpr int otherKeyBase = 0x100;
}  // namespace keycode

// Modifier flag bits: the device-dependent bits tell the twins apart; the others are set
// while either twin is down.
namespace modifier {
inline constexpr std::uint32_t leftControl = 0x01;
inline constexpr std::uint32_t leftShift = 0x02;
inline constexpr std::uint32_t rightShift = 0x04;
inline constexpr std::uint32_t leftCommand = 0x08;
inline constexpr std::uint32_t rightCommand = 0x10;
inline constexpr std::uint32_t leftOption = 0x20;
inline constexpr std::uint32_t rightOption = 0x40;
inline constexpr std::uint32_t rightControl = 0x2000;
inline constexpr std::uint32_t shift = 0x20000;
inline constexpr std::uint32_t control = 0x40000;
inline constexpr std::uint32_t option = 0x80000;
inline constexpr std::uint32_t command = 0x100000;
inline constexpr std::uint32_t function = 0x800000;
}  // namespace modifier

// Reports every key-down and every modifier change on the whole desktop, on the main thread,
// without consuming anything: other applications still receive every key.
class KeyboardEventSource {
public:
    using Handler = std::function<void(const KeyboardEvent&)>;

    virtual ~KeyboardEventSource() = default;
    // Starts delivering to handler, replacing an earlier one. False when the desktop refuses;
    // then nothing is delivered. The handler may uninstall the source from inside a call.
    virtual bool install(Handler handler) = 0;
    virtual void uninstall() = 0;
};

}  // namespace sorane

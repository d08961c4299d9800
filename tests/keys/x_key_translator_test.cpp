/*
 * Checks the translation of X key presses and releases into keyboard events on its own, with no X
 * server. A test hands the translator a keysym table and a set of modifier keycodes, optionally
 * the keys already held, and then feeds it keycodes with server times in milliseconds. Each call
 * returns an event or nothing, and the flags in an event depend on the calls before it, so the
 * order of steps matters. The large table test replays short sequences on a fresh translator; the
 * others cover unusual layouts, keys held from the start and the wrap of the clock.
 */
#include "platform/linux/keyboard_xi2.h"

#include <gtest/gtest.h>

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

namespace sorane {
namespace {

namespace vk = keycode;
namespace mf = modifier;
using Type = KeyboardEvent::Type;

// A US layout on evdev keycodes, as a desktop's keyboard mapping gives it.
struct Layout {
    // Indexed by X keycode; entries that are not filled in stay 0, which is NoSymbol.
    std::array<std::uint32_t, XKeyTranslator::keycodeCount> keysyms{};
    XKeyTranslator::KeySet modifiers;

    Layout() {
        const std::pair<int, std::uint32_t> keys[] = {
            {9, XK_Escape},      {37, XK_Control_L}, {38, XK_a},         {50, XK_Shift_L},  {54, XK_c},
            {62, XK_Shift_R},    {64, XK_Alt_L},     {66, XK_Caps_Lock}, {77, XK_Num_Lock}, {92, XK_ISO_Level3_Shift},
            {105, XK_Control_R}, {108, XK_Alt_R},    {133, XK_Super_L},  {134, XK_Super_R}, {151, XF86XK_WakeUp},
        };
        for (const auto& [keycode, keysym] : keys) keysyms[keycode] = keysym;
        // 151 is left out although it carries XF86XK_WakeUp: that key has to be recognised by its
        // keysym, not by membership in this set.
        for (int keycode : {37, 50, 62, 64, 66, 77, 92, 105, 108, 133, 134}) modifiers.set(keycode);
    }
};

struct Step {
    bool press;
    int keycode;
    // Empty means that the translator must report nothing for this step.
    std::optional<KeyboardEvent> expected;
};

// The bits are the state after the change, so a release is recognised by its missing bit and not
// by a different type.
KeyboardEvent flags(int code, std::uint32_t bits, double time) { return {Type::flagsChanged, code, bits, time}; }
KeyboardEvent down(int code, std::uint32_t bits, double time) { return {Type::keyDown, code, bits, time}; }

TEST(XKeyTranslator, DerivesCodesAndFlagsFromTheHeldKeys) {
    constexpr std::uint32_t rCmd = mf::rightCommand | mf::command;
    // Each side has its own bit next to a shared one. With both shifts down and the left one
    // released, rightShift and shift remain; the shared bit goes only with the last of the two.
    constexpr std::uint32_t lSft = mf::leftShift | mf::shift;
    constexpr std::uint32_t rSft = mf::rightShift | mf::shift;
    struct Case {
        const char* name;
        std::vector<Step> steps;  // step i happens at i * 10 ms
    };
    // Among the rules shown: a second press without a release repeats a letter but is dropped for
    // a modifier, the release of a letter yields nothing, and a modifier release that had no press
    // still yields an event with no flags.
    const std::vector<Case> cases = {
        {"right command",
         {{true, 134, flags(vk::rightCommand, rCmd, 0)}, {false, 134, flags(vk::rightCommand, 0, 0.01)}}},
        {"left command",
         {{true, 133, flags(vk::leftCommand, mf::leftCommand | mf::command, 0)},
          {false, 133, flags(vk::leftCommand, 0, 0.01)}}},
        {"right option by keycode",
         {{true, 108, flags(vk::rightOption, mf::rightOption | mf::option, 0)},
          {false, 108, flags(vk::rightOption, 0, 0.01)}}},
        {"right control", {{true, 105, flags(vk::rightControl, mf::rightControl | mf::control, 0)}}},
        {"left control", {{true, 37, flags(vk::leftControl, mf::leftControl | mf::control, 0)}}},
        {"left option", {{true, 64, flags(vk::leftOption, mf::leftOption | mf::option, 0)}}},
        {"fn as XF86WakeUp",
         {{true, 151, flags(vk::function, mf::function, 0)}, {false, 151, flags(vk::function, 0, 0.01)}}},
        {"right shift with left shift held",
         {{true, 50, flags(vk::leftShift, lSft, 0)},
          {true, 62, flags(vk::rightShift, lSft | rSft, 0.01)},
          {false, 50, flags(vk::leftShift, rSft, 0.02)},
          {false, 62, flags(vk::rightShift, 0, 0.03)}}},
        {"right command + C",
         {{true, 134, flags(vk::rightCommand, rCmd, 0)},
          {true, 54, down(vk::otherKeyBase + 54, rCmd, 0.01)},
          {false, 54, std::nullopt},
          {false, 134, flags(vk::rightCommand, 0, 0.03)}}},
        {"Esc is a key-down of its own code", {{true, 9, down(vk::escape, 0, 0)}, {false, 9, std::nullopt}}},
        {"a key repeats, a modifier does not",
         {{true, 134, flags(vk::rightCommand, rCmd, 0)},
          {true, 134, std::nullopt},
          {true, 38, down(vk::otherKeyBase + 38, rCmd, 0.02)},
          {true, 38, down(vk::otherKeyBase + 38, rCmd, 0.03)}}},
        {"other modifiers change the flags without bits",
         {{true, 77, flags(vk::otherKeyBase + 77, 0, 0)},
          {true, 92, flags(vk::otherKeyBase + 92, 0, 0.01)},
          {true, 66, flags(vk::capsLock, 0, 0.02)}}},
        {"a release never seen pressed", {{false, 62, flags(vk::rightShift, 0, 0)}}},
    };
    for (const Case& c : cases) {
        Layout layout;
        // New for each case, because held keys would carry over and change the flags.
        XKeyTranslator translator;
        translator.setMapping(layout.keysyms, layout.modifiers);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            // Server time is in milliseconds and event time in seconds: step 2 is sent as 20 and
            // expected as 0.02.
            const auto ms = static_cast<std::uint32_t>(i * 10);
            const auto got = s.press ? translator.press(s.keycode, ms) : translator.release(s.keycode, ms);
            ASSERT_EQ(got.has_value(), s.expected.has_value()) << c.name << ", step " << i;
            // The assertion above made sure that both are empty or both are filled, so the values
            // can be read below.
            if (!got) continue;
            EXPECT_EQ(got->type, s.expected->type) << c.name << ", step " << i;
            EXPECT_EQ(got->keyCode, s.expected->keyCode) << c.name << ", step " << i;
            EXPECT_EQ(got->modifierFlags, s.expected->modifierFlags) << c.name << ", step " << i;
            EXPECT_DOUBLE_EQ(got->time, s.expected->time) << c.name << ", step " << i;
        }
    }
}

TEST(XKeyTranslator, FindsTheRightHandKeysByKeycodeInEveryLayout) {
    Layout german;
    // Keycodes 108 and 92 now share a keysym, yet only 108 is the right option key: for the
    // right-hand keys the position decides.
    german.keysyms[108] = XK_ISO_Level3_Shift;  // AltGr
    german.keysyms[134] = XK_Multi_key;
    XKeyTranslator translator;
    translator.setMapping(german.keysyms, german.modifiers);
    EXPECT_EQ(translator.role(108), XKeyTranslator::Role::rightOption);
    EXPECT_EQ(translator.role(134), XKeyTranslator::Role::rightCommand);
    EXPECT_EQ(translator.role(92), XKeyTranslator::Role::otherModifier) << "another Level3 key is no trigger";

    // Caps Lock turned into a Control key counts as left Control.
    Layout swapped;
    swapped.keysyms[66] = XK_Control_L;
    // The same translator takes a second mapping, which replaces the first. Here the keysym
    // decides, as 66 is no right-hand position.
    translator.setMapping(swapped.keysyms, swapped.modifiers);
    const auto event = translator.press(66, 0);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->modifierFlags, mf::leftControl | mf::control);
}

TEST(XKeyTranslator, KeysHeldBeforeWatchingCountAsHeld) {
    Layout layout;
    XKeyTranslator translator;
    translator.setMapping(layout.keysyms, layout.modifiers);
    XKeyTranslator::KeySet held;
    held.set(50);
    // Left shift gets into the state without a press() call, and the right shift event must
    // include its bits.
    translator.setHeld(held);
    const auto event = translator.press(62, 0);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->modifierFlags, mf::leftShift | mf::rightShift | mf::shift);
}

TEST(XKeyTranslator, TimeRunsOnAcrossTheServerClockWrap) {
    XKeyTranslator translator;
    // This is 256 ms before the 32-bit counter wraps and the release 256 ms after it, so 512 ms
    // pass; subtracting the raw values would give a large negative time. No mapping is set, and
    // the right command key still gives events.
    const auto before = translator.press(134, 0xFFFFFF00u);
    const auto after = translator.release(134, 0x00000100u);
    ASSERT_TRUE(before && after);
    EXPECT_NEAR(after->time - before->time, 0.512, 1e-9);
    // X keycodes end at 255, so this one must be turned down, not used as an index.
    EXPECT_FALSE(translator.press(300, 1)) << "no such keycode";
}

}  // namespace
}  // namespace sorane

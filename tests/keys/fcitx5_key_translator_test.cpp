// The input method addon's key reports as the monitor reads them: the same codes and flags as
// the display's raw keys, for the keys the addon names, and a lost release that cannot stick.
#include "platform/linux/keyboard_fcitx5.h"

#include <gtest/gtest.h>

namespace sorane {
namespace {

namespace vk = keycode;
namespace mf = modifier;
using Type = KeyboardEvent::Type;

// Each of these joins the bit of one side with the bit both sides share. With both Shifts held the
// shared bit must survive the release of one: lSft | rSft goes back to lSft, not to 0.
constexpr std::uint32_t rCtl = mf::rightControl | mf::control;
constexpr std::uint32_t rSft = mf::rightShift | mf::shift;
constexpr std::uint32_t lSft = mf::leftShift | mf::shift;
constexpr std::uint32_t lCtl = mf::leftControl | mf::control;

// One call of key() and its result. ms is the report's millisecond time, while the expected event
// counts seconds; nullopt means the report yields no event.
struct Report {
    std::uint32_t code;
    bool pressed;
    std::uint32_t ms;
    std::optional<KeyboardEvent> expected;
};
KeyboardEvent flags(int code, std::uint32_t bits, double time) { return {Type::flagsChanged, code, bits, time}; }
KeyboardEvent down(int code, std::uint32_t bits, double time) { return {Type::keyDown, code, bits, time}; }

TEST(Fcitx5KeyTranslator, ReadsTheAddonsReports) {
    struct Case {
        const char* name;
        std::vector<Report> reports;
    };
    // The held left Ctrl still counts 2.1 s after its press, at 3.1 s, and is gone at 6.1 s, when
    // the trigger must read as right Ctrl alone. In the wrapping case 0xFFFFFF00 is followed by
    // 0x100: with 2^32 added, the release comes 0x200 = 512 ms after the press, not weeks before
    // it. Codes 0 and 300 both become otherKeyBase, so an unnamed key cannot be told from another.
    const std::vector<Case> cases = {
        {"right Ctrl tapped", {{105, true, 1000, flags(vk::rightControl, rCtl, 1.0)}, {105, false, 1200, flags(vk::rightControl, 0, 1.2)}}},
        {"right Alt, right Super, fn",
         {{108, true, 1000, flags(vk::rightOption, mf::rightOption | mf::option, 1.0)},
          {108, false, 1010, flags(vk::rightOption, 0, 1.01)},
          {134, true, 1020, flags(vk::rightCommand, mf::rightCommand | mf::command, 1.02)},
          {134, false, 1030, flags(vk::rightCommand, 0, 1.03)},
          {151, true, 1040, flags(vk::function, mf::function, 1.04)},
          {151, false, 1050, flags(vk::function, 0, 1.05)}}},
        {"right Shift pressed while left Shift is held",
         {{50, true, 1000, flags(vk::leftShift, lSft, 1.0)},
          {62, true, 1100, flags(vk::rightShift, lSft | rSft, 1.1)},
          {62, false, 1200, flags(vk::rightShift, lSft, 1.2)},
          {50, false, 1300, flags(vk::leftShift, 0, 1.3)}}},
        {"any other key is a key down without its name; its release is nothing",
         {{105, true, 1000, flags(vk::rightControl, rCtl, 1.0)},
          {0, true, 1100, down(vk::otherKeyBase, rCtl, 1.1)},
          {0, false, 1150, std::nullopt},
          {300, true, 1160, down(vk::otherKeyBase, rCtl, 1.16)}}},
        {"Esc", {{9, true, 1000, down(vk::escape, 0, 1.0)}, {9, false, 1100, std::nullopt}}},
        {"left Ctrl whose release went to another window is forgotten after a while",
         {{37, true, 1000, flags(vk::leftControl, lCtl, 1.0)},
          {105, true, 3000, flags(vk::rightControl, lCtl | rCtl, 3.0)},
          {105, false, 3100, flags(vk::rightControl, lCtl, 3.1)},
          {105, true, 6100, flags(vk::rightControl, rCtl, 6.1)}}},
        {"a held trigger pressed again lost its release: a new press, not a repeat",
         {{105, true, 1000, flags(vk::rightControl, rCtl, 1.0)},
          {105, true, 2000, flags(vk::rightControl, rCtl, 2.0)},
          {105, false, 2200, flags(vk::rightControl, 0, 2.2)}}},
        {"the frontend's clock wraps",
         {{105, true, 0xFFFFFF00u, flags(vk::rightControl, rCtl, 0xFFFFFF00u / 1000.0)},
          {105, false, 0x100u, flags(vk::rightControl, 0, (0x100000000ull + 0x100u) / 1000.0)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One translator for all reports of a case, since held modifiers and the clock's wrap
        // carry over from report to report, and a new one for the next case.
        Fcitx5KeyTranslator translator;
        for (std::size_t i = 0; i < c.reports.size(); ++i) {
            SCOPED_TRACE(i);
            const Report& r = c.reports[i];
            const std::optional<KeyboardEvent> got = translator.key(r.code, r.pressed, r.ms);
            // Must stop the test on a mismatch, because the lines below dereference both values.
            ASSERT_EQ(got.has_value(), r.expected.has_value());
            if (!got) continue;
            EXPECT_EQ(got->type, r.expected->type);
            EXPECT_EQ(got->keyCode, r.expected->keyCode);
            EXPECT_EQ(got->modifierFlags, r.expected->modifierFlags);
            // Equal up to rounding: the expected times are written as decimals or quotients, and
            // the last bits may differ.
            EXPECT_DOUBLE_EQ(got->time, r.expected->time);
        }
    }
}

}  // namespace
}  // namespace sorane

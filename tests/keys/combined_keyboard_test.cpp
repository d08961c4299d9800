// Two sources that may both see a key, on virtual time: one physical press reaches the monitor
// once, whichever source saw it first, and a press and release seen by different sources with
// different time bases still measure right.
#include "keys/combined_keyboard.h"

#include "fakes/fake_keyboard_events.h"
#include "fakes/virtual_clock.h"
#include "keys/hotkey_monitor.h"
#include "platform/preferences.h"
#include "qt_print.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace sorane {
namespace {

using testing::FakeKeyboardEventSource;
using testing::VirtualClock;
namespace vk = keycode;
namespace mf = modifier;

// The bit of the key's side plus the bit for either side, as a held right Ctrl is reported.
constexpr std::uint32_t rCtl = mf::rightControl | mf::control;
// Values for Step::source: xi2 sends through Fixture::display, im through Fixture::inputMethod.
constexpr int xi2 = 0, im = 1;

// One event as a source delivers it, `at` seconds after the start of the case.
struct Step {
    double at;
    int source;
    // Its time is in the source's own base and independent of `at`, which is when it arrives. The
    // cases set the two apart on purpose.
    KeyboardEvent event;
};
// f holds the modifiers still down after the change: rCtl for a press of right Ctrl, 0 for its
// release.
KeyboardEvent flags(int code, std::uint32_t f, double time) { return {KeyboardEvent::Type::flagsChanged, code, f, time}; }
KeyboardEvent down(int code, double time) { return {KeyboardEvent::Type::keyDown, code, 0, time}; }

// The members initialize in this order: combined needs the clock and both sources, and start reads
// the clock before a case moves it.
struct Fixture {
    VirtualClock clock;
    std::shared_ptr<FakeKeyboardEventSource> display = std::make_shared<FakeKeyboardEventSource>();
    std::shared_ptr<FakeKeyboardEventSource> inputMethod = std::make_shared<FakeKeyboardEventSource>();
    CombinedKeyboardEventSource combined{{display, inputMethod}, clock};
    std::vector<KeyboardEvent> delivered;
    double start = seconds();

    double seconds() const { return std::chrono::duration<double>(clock.now().time_since_epoch()).count(); }
    bool install() {
        // The handler keeps a pointer to this fixture, so the fixture must not be moved or copied
        // once installed.
        return combined.install([this](const KeyboardEvent& e) { delivered.push_back(e); });
    }
    void run(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            // Moves the clock by what is left until the step: after a step at 0.02, one at 0.2
            // advances 0.18 s. Steps must be in time order; two with the same `at` arrive at the
            // same instant.
            clock.advanceSeconds(start + step.at - seconds());
            (step.source == xi2 ? display : inputMethod)->send(step.event);
        }
    }
    // "+62@0.200" for a modifier down, "-62" up, "k53" a key; times from the case's start.
    QStringList words() const {
        QStringList out;
        for (const KeyboardEvent& e : delivered) {
            // A modifier event counts as a press while a right Ctrl bit is set, so "+" and "-"
            // make sense for that key alone.
            const QString kind = e.type == KeyboardEvent::Type::keyDown ? QStringLiteral("k")
                                 : (e.modifierFlags & rCtl)              ? QStringLiteral("+")
                                                                         : QStringLiteral("-");
            // Three decimals are enough for the cases and hide the rounding left from subtracting
            // the large bases.
            out << kind + QString::number(e.keyCode) + QStringLiteral("@") + QString::number(e.time - start, 'f', 3);
        }
        return out;
    }
};

// Covers which copy is dropped and what time the other gets. A source's first event ties its base
// to the clock: 100 arriving at 0 makes 100.2 come out as 0.200. The queued release shows that
// this beats the arrival time: it arrives at 0.9 but carries 100.3, so it is delivered as 0.300.
// An event with time 0 has no time of its own and takes the arrival's.
TEST(CombinedKeyboardEventSource, DeliversEachPhysicalKeyOnce) {
    const int rc = vk::rightControl;
    // Keys without a name start at this code. A source may add its raw code or not: 294 in the
    // expected word is the base 256 plus 38, taken from the copy that came first.
    const int other = vk::otherKeyBase;
    struct Case {
        const char* name;
        std::vector<Step> steps;
        QStringList expected;
    };
    // The display's times count from 100 s, the input method's from 5000 s: bases of their own.
    const std::vector<Case> cases = {
        {"both see a tap: the first copy of each counts",
         {{0, xi2, flags(rc, rCtl, 100)},
          {0.02, im, flags(rc, rCtl, 5000)},
          {0.2, xi2, flags(rc, 0, 100.2)},
          {0.23, im, flags(rc, 0, 5000.2)}},
         {"+62@0.000", "-62@0.200"}},
        {"the input method's copy comes first",
         {{0, im, flags(rc, rCtl, 5000)}, {0.01, xi2, flags(rc, rCtl, 100)}},
         {"+62@0.000"}},
        {"a Wayland window has the focus: only the input method sees the keys",
         {{0, im, flags(rc, rCtl, 5000)}, {0.3, im, flags(rc, 0, 5000.3)}, {1, im, down(vk::escape, 5001)}},
         {"+62@0.000", "-62@0.300", "k53@1.000"}},
        {"two quick taps seen by both stay two taps",
         {{0, xi2, flags(rc, rCtl, 100)},
          {0.01, im, flags(rc, rCtl, 5000)},
          {0.05, xi2, flags(rc, 0, 100.05)},
          {0.06, im, flags(rc, 0, 5000.05)},
          {0.1, xi2, flags(rc, rCtl, 100.1)},
          {0.11, im, flags(rc, rCtl, 5000.1)},
          {0.15, xi2, flags(rc, 0, 100.15)},
          {0.16, im, flags(rc, 0, 5000.15)}},
         {"+62@0.000", "-62@0.050", "+62@0.100", "-62@0.150"}},
        {"a press only the other source saw, after the first one's release, counts",
         {{0, xi2, flags(rc, rCtl, 100)}, {0.05, xi2, flags(rc, 0, 100.05)}, {0.5, im, flags(rc, rCtl, 5000.5)}},
         {"+62@0.000", "-62@0.050", "+62@0.500"}},
        {"another key matches whatever code each source gives it",
         {{0, xi2, down(other + 38, 100)}, {0.01, im, down(other, 5000)}},
         {"k294@0.000"}},
        {"a release and a press of the same key are different events",
         {{0, xi2, flags(rc, rCtl, 100)}, {0.01, im, flags(rc, 0, 5000.01)}},
         {"+62@0.000", "-62@0.010"}},
        {"events that waited in a queue keep their own spacing",
         {{0, xi2, flags(rc, rCtl, 100)}, {0.9, xi2, flags(rc, 0, 100.3)}, {0.9, xi2, flags(rc, rCtl, 100.4)}},
         {"+62@0.000", "-62@0.300", "+62@0.400"}},
        {"a source that sends no time is stamped on arrival",
         {{0, im, flags(rc, rCtl, 0)}, {0.3, im, flags(rc, 0, 0)}},
         {"+62@0.000", "-62@0.300"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, since the combined source remembers earlier events and the
        // bases of its sources.
        Fixture f;
        ASSERT_TRUE(f.install());
        f.run(c.steps);
        QStringList expected;
        for (const QString& word : c.expected) expected << word;
        EXPECT_EQ(f.words(), expected);
    }
}

// The whole point: a right-Ctrl tap that both sources see is one tap, not a tap and a second
// press; a press the display saw and whose release only the input method saw (the focus moved
// into a Wayland window meanwhile) is still a tap, though the two count time from different bases.
TEST(CombinedKeyboardEventSource, OneTapForTheMonitorWhereverTheKeyWasSeen) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        QStringList heard;
    };
    const int rc = vk::rightControl;
    // In the second case the input method's first key, 7000 at 10 s, fixes its base. The release
    // stamped 7010.3 then falls at 20.3 s, 0.3 s after the press the display saw at 20 s, and so
    // is a tap. Compared raw, 7010.3 and 120 would make it a very long hold. That first key adds
    // no word to heard.
    const std::vector<Case> cases = {
        {"seen by both",
         {{0, xi2, flags(rc, rCtl, 100)},
          {0.01, im, flags(rc, rCtl, 7000)},
          {0.2, xi2, flags(rc, 0, 100.2)},
          {0.21, im, flags(rc, 0, 7000.2)}},
         {"down", "up", "tap"}},
        {"release seen by the other source",
         {{10, im, down(vk::otherKeyBase, 7000)},
          {20, xi2, flags(rc, rCtl, 120)},
          {20.3, im, flags(rc, 0, 7010.3)}},
         {"down", "up", "tap"}},
        {"another key in between, seen by the input method only, spoils it",
         {{0, xi2, flags(rc, rCtl, 100)}, {0.1, im, down(vk::otherKeyBase, 7000.1)}, {0.2, xi2, flags(rc, 0, 100.2)}},
         {"down", "up"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        MemoryPreferences defaults{{{QStringLiteral("key"), QStringLiteral("rightControl")}}};
        VoiceInputSettings settings{defaults, [] { return true; }};
        // Declared before the monitor, whose callbacks refer to it, so it outlives them.
        QStringList heard;
        // The monitor takes shared ownership, so it gets a combined source of its own over the
        // fixture's fakes. f.install() is not called here; the fakes deliver to this one alone.
        auto combined = std::make_shared<CombinedKeyboardEventSource>(
            std::vector<std::shared_ptr<KeyboardEventSource>>{f.display, f.inputMethod}, f.clock);
        HotkeyMonitor monitor{settings, combined,
                              [&](TapAction a) { heard << (a == TapAction::tap ? "tap" : "other"); },
                              [&] { heard << "esc"; }, [&](bool isDown) { heard << (isDown ? "down" : "up"); }};
        monitor.start();
        f.run(c.steps);
        EXPECT_EQ(heard, c.heard);
    }
}

// One working source is enough for install() to succeed; it fails only when both refuse.
TEST(CombinedKeyboardEventSource, InstallsWhatTheDesktopAllows) {
    struct Case {
        const char* name;
        bool displayRefuses, inputMethodRefuses, installed;
    };
    for (const Case& c : std::vector<Case>{{"both", false, false, true},
                                           {"no X display", true, false, true},
                                           {"no session bus", false, true, true},
                                           {"neither", true, true, false}}) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // Set before install(), which is when a fake refuses.
        f.display->refuse = c.displayRefuses;
        f.inputMethod->refuse = c.inputMethodRefuses;
        EXPECT_EQ(f.install(), c.installed);
        // A press from one source and a release from the other are different events, so neither is
        // dropped as a copy. Each source that installed adds one: 2 with both, 1 with either, 0
        // with neither.
        f.run({{0, xi2, flags(vk::rightControl, rCtl, 100)}, {0.5, im, flags(vk::rightControl, 0, 5000)}});
        EXPECT_EQ(f.delivered.size(), (c.displayRefuses ? 0u : 1u) + (c.inputMethodRefuses ? 0u : 1u));
        // Called after a failed or partial install too, and must leave both sources without a
        // handler.
        f.combined.uninstall();
        EXPECT_FALSE(f.display->installed());
        EXPECT_FALSE(f.inputMethod->installed());
    }
}

}  // namespace
}  // namespace sorane

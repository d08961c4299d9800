/*
 * Feeds a HotkeyMonitor keyboard events from a fake source and compares the words its callbacks
 * leave in a recorder. Most of the behaviour is in one table, whose cases set a trigger key and a
 * press mode, start the monitor and then play steps, each with the exact words expected for it.
 * The remaining tests cover starting and stopping, a source that refuses, events that arrive after
 * the monitor is gone, a restart from inside a callback and the main thread rule. Times are plain
 * numbers carried by the events, so nothing waits on a real clock.
 */
#include "keys/hotkey_monitor.h"

#include "fakes/fake_keyboard_events.h"
#include "platform/preferences.h"
#include "qt_print.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <thread>
#include <variant>
#include <vector>

namespace sorane {
namespace {

using testing::FakeKeyboardEventSource;
namespace vk = keycode;
namespace mf = modifier;

// Every callback of the monitor, in the order it came, as a word.
struct Recorder {
    QStringList heard;
    void action(TapAction a) {
        // Indexed by the enum's value, so the words must stay in the order in which TapAction
        // declares its members.
        static const char* names[] = {"tap", "holdStart", "holdEnd", "holdCancel"};
        heard << QString::fromLatin1(names[static_cast<int>(a)]);
    }
};

// A monitor wired to a fake source and a recorder. The monitor comes last because it uses the
// members above it, and so it is also destroyed first. Its callbacks capture `this`, so a Fixture
// must stay where it was built.
struct Fixture {
    // Most cases watch the fn key; the default key is another.
    MemoryPreferences defaults{{{QStringLiteral("key"), QStringLiteral("fn")}}};
    VoiceInputSettings settings{defaults, [] { return true; }};
    std::shared_ptr<FakeKeyboardEventSource> source = std::make_shared<FakeKeyboardEventSource>();
    Recorder recorder;
    HotkeyMonitor monitor{settings, source, [this](TapAction a) { recorder.action(a); },
                          [this] { recorder.heard << QStringLiteral("esc"); },
                          [this](bool down) { recorder.heard << QString::fromLatin1(down ? "down" : "up"); }};
};

// A change of the modifier state: keyCode names the key that changed, and flags holds the whole
// state afterwards. Left command with flags rCmd therefore means that left went up while right is
// still held.
struct Flags {
    int keyCode;
    std::uint32_t flags;
    double time;
};
// Same fields as Flags but a type of its own, since the type decides which call of the fake source
// a step makes.
struct KeyDown {
    int keyCode;
    std::uint32_t flags;
    double time;
};
// Changes the trigger key while the monitor is running; the new key applies from the next event.
struct SetKey {
    TriggerKey key;
};
// Changes the press mode while the monitor is running. A press in progress is dropped without a
// holdCancel, and its release then reports just "up".
struct SetMode {
    PressMode mode;
};
using Step = std::variant<Flags, KeyDown, SetKey, SetMode>;

// One row of the table. Key and mode are set before the monitor starts; an empty list in a step
// means that the monitor must stay silent, not that the step is unchecked.
struct Case {
    const char* name;
    TriggerKey key;
    PressMode mode;
    std::vector<std::pair<Step, QStringList>> steps;  // each step with what the monitor reports for it
};

// Each mask joins the bit for one side with the bit both sides share. With both command keys held
// the state is rCmd | lCmd; releasing the left leaves rCmd, shared bit included, so that shared
// bit cannot tell which side is down.
constexpr std::uint32_t rCmd = mf::rightCommand | mf::command;
constexpr std::uint32_t lCmd = mf::leftCommand | mf::command;
constexpr std::uint32_t rOpt = mf::rightOption | mf::option;
constexpr std::uint32_t rCtl = mf::rightControl | mf::control;
constexpr std::uint32_t rSft = mf::rightShift | mf::shift;
constexpr std::uint32_t lSft = mf::leftShift | mf::shift;
constexpr std::uint32_t fn = mf::function;
// An ordinary key for the cases that type something during a press or before it.
constexpr int keyC = vk::otherKeyBase + 54;

// "down" and "up" follow the trigger key itself and come before the action they lead to. Another
// modifier, a typed key, Escape or a caps lock change during a press spoils it: in toggle mode the
// release brings no tap, and in hold mode holdCancel comes at once and the release reports only
// "up". A modifier already held when the trigger goes down has a similar effect, with no holdStart
// and no tap. Escape reports "esc" whether or not a press is going on, and ahead of the holdCancel
// it causes.
TEST(HotkeyMonitor, TurnsEventsIntoActions) {
    using L = QStringList;
    // The times mark out the tap limit: a press from 1.0 to 1.5 is still a tap, one from 1.0 to
    // 1.6 is not. A hold has no such limit, as the one from 1.0 to 9.0 shows. In the case about
    // the function bit, the first event lacks that bit and gives "up" though no "down" came
    // before, so the monitor reports the state it reads instead of pairing the two.
    const std::vector<Case> cases = {
        {"right command tapped",
         TriggerKey::rightCommand,
         PressMode::toggle,
         {{Flags{vk::rightCommand, rCmd, 1.0}, L{"down"}}, {Flags{vk::rightCommand, 0, 1.2}, L{"up", "tap"}}}},
        {"a slow release is no tap",
         TriggerKey::rightCommand,
         PressMode::toggle,
         {{Flags{vk::rightCommand, rCmd, 1.0}, L{"down"}}, {Flags{vk::rightCommand, 0, 1.6}, L{"up"}}}},
        {"left command is not the trigger and interrupts a press",
         TriggerKey::rightCommand,
         PressMode::toggle,
         {{Flags{vk::rightCommand, rCmd, 1.0}, L{"down"}},
          {Flags{vk::leftCommand, rCmd | lCmd, 1.1}, L{}},
          {Flags{vk::leftCommand, rCmd, 1.2}, L{}},
          {Flags{vk::rightCommand, 0, 1.3}, L{"up"}}}},
        {"left command alone reports nothing",
         TriggerKey::rightCommand,
         PressMode::toggle,
         {{Flags{vk::leftCommand, lCmd, 1.0}, L{}}, {Flags{vk::leftCommand, 0, 1.1}, L{}}}},
        {"left command interrupts a hold",
         TriggerKey::rightCommand,
         PressMode::hold,
         {{Flags{vk::rightCommand, rCmd, 1.0}, L{"down", "holdStart"}},
          {Flags{vk::leftCommand, rCmd | lCmd, 1.1}, L{"holdCancel"}},
          {Flags{vk::rightCommand, lCmd, 1.3}, L{"up"}}}},
        {"right command + C is a combination",
         TriggerKey::rightCommand,
         PressMode::toggle,
         {{Flags{vk::rightCommand, rCmd, 1.0}, L{"down"}},
          {KeyDown{keyC, rCmd, 1.1}, L{}},
          {Flags{vk::rightCommand, 0, 1.2}, L{"up"}}}},
        {"right command + C cancels a hold",
         TriggerKey::rightCommand,
         PressMode::hold,
         {{Flags{vk::rightCommand, rCmd, 1.0}, L{"down", "holdStart"}},
          {KeyDown{keyC, rCmd, 1.1}, L{"holdCancel"}},
          {KeyDown{keyC, rCmd, 1.15}, L{}},
          {Flags{vk::rightCommand, 0, 5.0}, L{"up"}}}},
        {"hold lasts as long as the key is down",
         TriggerKey::rightOption,
         PressMode::hold,
         {{Flags{vk::rightOption, rOpt, 1.0}, L{"down", "holdStart"}},
          {Flags{vk::rightOption, 0, 9.0}, L{"up", "holdEnd"}}}},
        {"after a normal hold, a press with another key held and its release do nothing",
         TriggerKey::rightOption,
         PressMode::hold,
         {{Flags{vk::rightOption, rOpt, 1.0}, L{"down", "holdStart"}},
          {Flags{vk::rightOption, 0, 2.0}, L{"up", "holdEnd"}},
          {Flags{vk::leftShift, lSft, 3.0}, L{}},
          {Flags{vk::rightOption, lSft | rOpt, 3.1}, L{"down"}},
          {Flags{vk::rightOption, lSft, 3.2}, L{"up"}},
          {Flags{vk::leftShift, 0, 3.3}, L{}}}},
        {"right shift with left shift held",
         TriggerKey::rightShift,
         PressMode::toggle,
         {{Flags{vk::leftShift, lSft, 1.0}, L{}},
          {Flags{vk::rightShift, lSft | rSft, 1.1}, L{"down"}},
          {Flags{vk::rightShift, lSft, 1.2}, L{"up"}}}},
        {"right shift with left shift held starts no hold",
         TriggerKey::rightShift,
         PressMode::hold,
         {{Flags{vk::leftShift, lSft, 1.0}, L{}},
          {Flags{vk::rightShift, lSft | rSft, 1.1}, L{"down"}},
          {Flags{vk::rightShift, lSft, 1.2}, L{"up"}}}},
        {"right shift's own bits do not count as another modifier",
         TriggerKey::rightShift,
         PressMode::toggle,
         {{Flags{vk::rightShift, rSft, 1.0}, L{"down"}}, {Flags{vk::rightShift, 0, 1.1}, L{"up", "tap"}}}},
        {"fn tapped",
         TriggerKey::fn,
         PressMode::toggle,
         {{Flags{vk::function, fn, 1.0}, L{"down"}}, {Flags{vk::function, 0, 1.1}, L{"up", "tap"}}}},
        {"fn with right command held",
         TriggerKey::fn,
         PressMode::toggle,
         {{Flags{vk::rightCommand, rCmd, 1.0}, L{}},
          {Flags{vk::function, rCmd | fn, 1.1}, L{"down"}},
          {Flags{vk::function, rCmd, 1.2}, L{"up"}}}},
        {"fn with right command held starts no hold",
         TriggerKey::fn,
         PressMode::hold,
         {{Flags{vk::rightCommand, rCmd, 1.0}, L{}},
          {Flags{vk::function, rCmd | fn, 1.1}, L{"down"}},
          {Flags{vk::function, rCmd, 1.2}, L{"up"}}}},
        {"the function bit alone decides up and down",
         TriggerKey::fn,
         PressMode::hold,
         {{Flags{vk::function, rCmd, 1.0}, L{"up"}},
          {Flags{vk::function, fn | mf::shift | mf::command, 1.1}, L{"down", "holdStart"}},
          {Flags{vk::function, mf::shift | mf::command, 1.2}, L{"up", "holdEnd"}}}},
        {"right control tapped, a non-trigger code with its bit does nothing",
         TriggerKey::rightControl,
         PressMode::toggle,
         {{Flags{vk::leftControl, rCtl, 0.5}, L{}},
          {Flags{vk::rightControl, rCtl, 1.0}, L{"down"}},
          {Flags{vk::rightControl, 0, 1.5}, L{"up", "tap"}}}},
        {"mode changed to hold while down drops the press",
         TriggerKey::rightCommand,
         PressMode::toggle,
         {{Flags{vk::rightCommand, rCmd, 1.0}, L{"down"}},
          {SetMode{PressMode::hold}, L{}},
          {Flags{vk::rightCommand, 0, 1.1}, L{"up"}},
          {Flags{vk::rightCommand, rCmd, 2.0}, L{"down", "holdStart"}}}},
        {"mode changed to toggle during a hold drops it",
         TriggerKey::rightCommand,
         PressMode::hold,
         {{Flags{vk::rightCommand, rCmd, 1.0}, L{"down", "holdStart"}},
          {SetMode{PressMode::toggle}, L{}},
          {Flags{vk::rightCommand, 0, 1.1}, L{"up"}},
          {Flags{vk::rightCommand, rCmd, 2.0}, L{"down"}},
          {Flags{vk::rightCommand, 0, 2.1}, L{"up", "tap"}}}},
        {"key change takes effect at the next event",
         TriggerKey::rightCommand,
         PressMode::toggle,
         {{SetKey{TriggerKey::rightOption}, L{}},
          {Flags{vk::rightCommand, rCmd, 1.0}, L{}},
          {Flags{vk::rightCommand, 0, 1.1}, L{}},
          {Flags{vk::rightOption, rOpt, 2.0}, L{"down"}},
          {Flags{vk::rightOption, 0, 2.1}, L{"up", "tap"}}}},
        {"Esc while idle", TriggerKey::rightCommand, PressMode::toggle, {{KeyDown{vk::escape, 0, 1.0}, L{"esc"}}}},
        {"Esc during a hold reports both",
         TriggerKey::rightCommand,
         PressMode::hold,
         {{Flags{vk::rightCommand, rCmd, 1.0}, L{"down", "holdStart"}},
          {KeyDown{vk::escape, rCmd, 1.1}, L{"esc", "holdCancel"}},
          {Flags{vk::rightCommand, 0, 1.2}, L{"up"}}}},
        {"Esc during a toggle press spoils the tap",
         TriggerKey::rightCommand,
         PressMode::toggle,
         {{Flags{vk::rightCommand, rCmd, 1.0}, L{"down"}},
          {KeyDown{vk::escape, rCmd, 1.05}, L{"esc"}},
          {Flags{vk::rightCommand, 0, 1.1}, L{"up"}}}},
        {"caps lock changing interrupts a hold",
         TriggerKey::rightControl,
         PressMode::hold,
         {{Flags{vk::rightControl, rCtl, 1.0}, L{"down", "holdStart"}},
          {Flags{vk::capsLock, rCtl, 1.1}, L{"holdCancel"}},
          {Flags{vk::rightControl, 0, 1.2}, L{"up"}}}},
        {"a key typed while the trigger is up changes nothing",
         TriggerKey::rightShift,
         PressMode::toggle,
         {{KeyDown{keyC, 0, 1.0}, L{}},
          {Flags{vk::rightShift, rSft, 1.1}, L{"down"}},
          {Flags{vk::rightShift, 0, 1.2}, L{"up", "tap"}}}},
    };
    for (const Case& c : cases) {
        // A new fixture for each case, so a press left open or a changed setting cannot leak into
        // the next one.
        Fixture f;
        f.settings.setKey(c.key);
        f.settings.setMode(c.mode);
        f.monitor.start();
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            // Cleared before each step, so the comparison covers what this step alone caused and a
            // late or extra word fails at its own step.
            f.recorder.heard.clear();
            // The visitor is compiled for all four step types, so the branches need `if
            // constexpr`: SetKey has no keyCode to pass on. decay_t strips the const reference
            // from decltype(s); without it none of the is_same tests would match.
            std::visit(
                [&](const auto& s) {
                    using T = std::decay_t<decltype(s)>;
                    if constexpr (std::is_same_v<T, Flags>)
                        f.source->flagsChanged(s.keyCode, s.flags, s.time);
                    else if constexpr (std::is_same_v<T, KeyDown>)
                        f.source->keyDown(s.keyCode, s.flags, s.time);
                    else if constexpr (std::is_same_v<T, SetKey>)
                        f.settings.setKey(s.key);
                    else
                        f.settings.setMode(s.mode);
                },
                c.steps[i].first);
            EXPECT_EQ(f.recorder.heard, c.steps[i].second) << c.name << ", step " << i;
        }
        // Still one installation, even in the cases that change key or mode midway: such changes
        // must not reinstall the source.
        EXPECT_EQ(f.source->installs, 1) << c.name;
    }
}

// No mode is set here, so the expected tap also relies on toggle being the default.
TEST(HotkeyMonitor, TapsEveryTriggerKeyByItsCodeAndBit) {
    for (TriggerKey key : allTriggerKeys) {
        Fixture f;
        f.settings.setKey(key);
        f.monitor.start();
        const TriggerKeyCode trigger = triggerKeyCode(key);
        // Just the trigger's own bit is sent, without the bit both sides share, so that bit must
        // be enough for "down". The press lasts exactly 0.5, the longest tap the table shows, and
        // 3.0 and 3.5 are exact in binary, so rounding cannot push it over.
        f.source->flagsChanged(trigger.keyCode, trigger.flagBit, 3.0);
        f.source->flagsChanged(trigger.keyCode, 0, 3.5);
        EXPECT_EQ(f.recorder.heard, (QStringList{"down", "up", "tap"})) << rawValue(key).toStdString();
    }
}

TEST(HotkeyMonitor, WatchesOnlyBetweenStartAndStop) {
    Fixture f;
    f.source->flagsChanged(vk::function, fn, 1.0);
    EXPECT_TRUE(f.recorder.heard.isEmpty()) << "nothing is watched before start";
    EXPECT_FALSE(f.monitor.isWatching());

    f.monitor.start();
    // Starting while already watching is a restart: the old installation is removed and a new one
    // made, hence two installs and one uninstall.
    f.monitor.start();
    EXPECT_TRUE(f.monitor.isWatching());
    EXPECT_EQ(f.source->installs, 2);
    EXPECT_EQ(f.source->uninstalls, 1) << "start removes the earlier installation first";

    f.monitor.stop();
    EXPECT_FALSE(f.source->installed());
    // Calls the stored handler directly, past the uninstall. stop does not silence the monitor for
    // a source that still delivers; the handler depends on the monitor being alive, not on
    // isWatching.
    f.source->lastHandler({KeyboardEvent::Type::flagsChanged, vk::function, fn, 2.0});
    EXPECT_EQ(f.recorder.heard, QStringList{"down"}) << "a handler the source kept still reaches the live monitor";
}

TEST(HotkeyMonitor, ARefusedSourceIsSimplyMissing) {
    Fixture f;
    // A refusal neither throws nor ends the process. isWatching stays false, and a later start
    // tries again, so a caller can simply retry.
    f.source->refuse = true;
    f.monitor.start();
    EXPECT_FALSE(f.monitor.isWatching());
    f.source->refuse = false;
    f.monitor.start();
    EXPECT_TRUE(f.monitor.isWatching());
}

TEST(HotkeyMonitor, EventsAfterTheMonitorIsGoneAreIgnored) {
    MemoryPreferences defaults;
    VoiceInputSettings settings(defaults, [] { return true; });
    // Shared with the monitor and kept by the test, so the source and its last handler are still
    // there once the monitor has been destroyed.
    auto source = std::make_shared<FakeKeyboardEventSource>();
    // Declared outside the block, because the callbacks hold a reference to it.
    int calls = 0;
    {
        HotkeyMonitor monitor(
            settings, source, [&](TapAction) { ++calls; }, [&] { ++calls; }, [&](bool) { ++calls; });
        monitor.start();
    }
    // Destroying the monitor uninstalls it, without a call to stop.
    EXPECT_EQ(source->uninstalls, 1);
    source->lastHandler({KeyboardEvent::Type::flagsChanged, vk::function, fn, 1.0});
    // Escape is reported whatever the trigger key is, so this event would be counted if the
    // handler still reached a monitor.
    source->lastHandler({KeyboardEvent::Type::keyDown, vk::escape, 0, 1.1});
    EXPECT_EQ(calls, 0);
}

TEST(HotkeyMonitor, ACallbackMayRestartTheMonitor) {
    Fixture f;
    // The callback has to name the monitor before it exists, so it goes through a pointer that is
    // filled in right after construction. The other two callbacks are left empty, which the
    // monitor must tolerate.
    HotkeyMonitor* self = nullptr;
    HotkeyMonitor restarting(f.settings, f.source, [&](TapAction) { self->start(); }, {}, {});
    self = &restarting;
    // In hold mode the action fires on the press itself, so a single event is enough to trigger
    // the restart.
    f.settings.setMode(PressMode::hold);
    restarting.start();
    // holdStart calls start while the source is still inside the handler that start replaces, so
    // the handler must survive its own removal. The second install comes from that call; the
    // fixture's own monitor is never started and adds none.
    f.source->flagsChanged(vk::function, fn, 1.0);
    EXPECT_TRUE(restarting.isWatching());
    EXPECT_EQ(f.source->installs, 2);
}

TEST(HotkeyMonitorDeathTest, StopsTheProcessWhenFedOffTheMainThread) {
    // This style runs the test binary afresh for the child instead of only forking, which suits a
    // statement that starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The whole setup stands inside the statement, so it is built in the child that dies. The
    // event goes straight to handle, so neither start nor the source is involved. The pattern
    // leaves the line number open, so edits to the monitor's source do not break it.
    EXPECT_DEATH(
        {
            Fixture f;
            std::thread worker([&] { f.monitor.handle({KeyboardEvent::Type::keyDown, vk::escape, 0, 1.0}); });
            worker.join();
        },
        "hotkey_monitor\\.cpp:[0-9]+: HotkeyMonitor received a key event off the main thread");
}

}  // namespace
}  // namespace sorane

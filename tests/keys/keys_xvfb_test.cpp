// The monitor on a real X server: keys typed through XTest reach both the monitor and the
// focused text field of another process.
#include "core/log.h"
#include "fakes/xvfb_server.h"
#include "keys/hotkey_monitor.h"
#include "platform/linux/keyboard_xi2.h"
#include "platform/linux/xtest_keys.h"
#include "platform/preferences.h"
#include "qt_print.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

#include <X11/XF86keysym.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace sorane {
namespace {

using testing::XvfbServer;

// evdev keycodes, as the X server numbers the physical keys.
namespace xk {
// An X keycode on evdev is the kernel's key code plus 8: Esc is 1 in the kernel and 9 here.
constexpr int escape = 9, leftControl = 37, a = 38, leftShift = 50, c = 54, rightShift = 62, leftOption = 64, f12 = 96,
              rightControl = 105, rightOption = 108, leftCommand = 133, rightCommand = 134, fn = 151;
}
// Typed after every sequence: once the monitor and the field have both seen it, they have
// seen everything before it.
constexpr int sentinel = xk::f12;

// Runs the Qt event loop until done() holds or the time is up. The condition is tested before the
// deadline, so one that came true during the last wait still counts as success.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    QDeadlineTimer deadline(timeoutMs);
    QTimer tick;
    // No slot is connected: the ticks only wake processEvents(), which would otherwise block until
    // some other event came and never get back to the deadline check.
    tick.start(20);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Keeps every event the real source delivers, then hands it on.
class RecordingSource final : public KeyboardEventSource {
public:
    // The display name goes straight to the wrapped source, so recorder and source watch the
    // test's server, not the one named in the environment.
    explicit RecordingSource(QByteArray display) : inner_(std::move(display)) {}
    bool install(Handler handler) override {
        // The event is stored before the handler runs, so it is in the list whatever the handler
        // does, even if it restarts the monitor. The lambda holds this, so the recorder must stay
        // where it is while installed.
        return inner_.install([this, handler = std::move(handler)](const KeyboardEvent& event) {
            events.push_back(event);
            handler(event);
        });
    }
    void uninstall() override { inner_.uninstall(); }
    // Finds only keys reported as plain key-downs under otherKeyBase, such as the sentinel at
    // otherKeyBase + 96. A modifier arrives as flagsChanged and Esc has a code of its own, so
    // neither would ever match.
    bool sawKeyDown(int xKeycode) const {
        for (const KeyboardEvent& e : events)
            if (e.type == KeyboardEvent::Type::keyDown && e.keyCode == keycode::otherKeyBase + xKeycode) return true;
        return false;
    }
    std::vector<KeyboardEvent> events;

private:
    Xi2KeyboardEventSource inner_;
};

// The text field helper, in a process of its own on the test's display.
class KeyField {
public:
    // Starts the helper and returns once it has named its window. On failure it returns false with
    // the reason in why, which the comma expressions set just before yielding false.
    bool start(const QByteArray& display, QString& why) {
        if (!runtime_.isValid()) return (why = QStringLiteral("no temporary directory")), false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // An empty runtime folder also hides the socket a Wayland client would try by default once
        // WAYLAND_DISPLAY is gone.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // libxkbcommon-x11 strndup()s keymap names out of unterminated reply buffers, legal but
        // flagged by strict string checks in the sanitized build.
        if (env.contains(QStringLiteral("ASAN_OPTIONS")))
            env.insert(QStringLiteral("ASAN_OPTIONS"),
                       env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":strict_string_checks=0"));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        // Runs in the child before it executes the helper. The kernel then sends SIGTERM when the
        // thread that started it dies, so a crashed test, whose destructors never run, leaves no
        // helper behind.
        process_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        // Connected before the start, so the first lines, among them the window id, cannot be
        // missed.
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { read(); });
        process_.start(QStringLiteral(SORANE_KEY_FIELD), {});
        if (!process_.waitForStarted(10000)) return (why = QStringLiteral("the text field did not start")), false;
        // The wait also ends when the helper exits, so an early death is reported at once with its
        // error output instead of after ten seconds.
        if (!waitUntil([this] { return window_ != 0 || process_.state() == QProcess::NotRunning; }) || !window_)
            return (why = QStringLiteral("the text field showed no window: ") +
                          QString::fromLocal8Bit(process_.readAllStandardError())),
                   false;
        return true;
    }
    // Asks politely, then kills after five seconds. The waiting happens in the body because it can
    // still deliver output to read(), which needs the buffer and lists that are destroyed before
    // process_.
    ~KeyField() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished(5000);
    }

    unsigned long window() const { return window_; }
    bool focused() const { return focused_; }
    // Every "press N" / "release N" line so far.
    const QStringList& keys() const { return keys_; }
    const QString& text() const { return text_; }

private:
    // Turns the helper's output into state, one complete line at a time. Output comes in arbitrary
    // pieces: after "pre" nothing is parsed, and "ss 38\n" then completes "press 38".
    void read() {
        buffer_ += process_.readAllStandardOutput();
        // The loop step removes the line together with its newline; an unfinished rest stays in
        // buffer_ for the next call.
        for (qsizetype end; (end = buffer_.indexOf('\n')) >= 0; buffer_.remove(0, end + 1)) {
            const QString line = QString::fromUtf8(buffer_.left(end));
            if (line.startsWith(QLatin1String("window ")))
                window_ = line.mid(7).toULong();
            else if (line == QLatin1String("focus"))
                focused_ = true;
            else if (line.startsWith(QLatin1String("text ")))
                text_ = line.mid(5);
            else if (line.startsWith(QLatin1String("press ")) || line.startsWith(QLatin1String("release ")))
                keys_ << line;
        }
    }

    QTemporaryDir runtime_;
    QProcess process_;
    QByteArray buffer_;
    unsigned long window_ = 0;
    // Set by the first "focus" line and never cleared, so it tells that the field once had the
    // focus, not that it still has it.
    bool focused_ = false;
    QStringList keys_;
    // The latest "text" line replaces the one before, unlike keys_, which grows.
    QString text_;
};

// One step of a typed sequence: a press or a release of an X keycode.
struct Key {
    bool press;
    int keycode;
};
using Keys = std::vector<Key>;
Keys tap(int keycode) { return {{true, keycode}, {false, keycode}}; }
// The first key is held around the second: chord(134, 54) presses 134, presses 54, releases 54 and
// releases 134. Both keys end up released.
Keys chord(int first, int second) { return {{true, first}, {true, second}, {false, second}, {false, first}}; }
Keys operator+(Keys a, const Keys& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Gives each test its own server, key sender, recorder and monitor. The monitor is built but not
// started, so a test can choose settings or hold keys first and then call start().
class KeysUnderXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xvfb_.start()) GTEST_SKIP() << "no X server for the key tests: " << xvfb_.error().toStdString();
        keys_ = std::make_unique<XTestKeys>(xvfb_.displayName());
        if (!keys_->isUsable()) GTEST_SKIP() << "the X server offers no XTest";
        source_ = std::make_shared<RecordingSource>(xvfb_.displayName());
        // The three callbacks write into one list, so a test can check the order between them,
        // such as "down" before "holdStart".
        monitor_ = std::make_unique<HotkeyMonitor>(
            settings_, source_, [this](TapAction a) { heard_ << actionName(a); }, [this] { heard_ << "esc"; },
            [this](bool down) { heard_ << (down ? "down" : "up"); });
    }
    void TearDown() override {
        // The monitor's connection goes before the server does.
        monitor_.reset();
        keys_.reset();
    }

    static QString actionName(TapAction a) {
        // Indexed by the enumerator's value: the names must keep the numeric order of TapAction,
        // and a new action needs a new entry, or the index runs past the end.
        static const char* names[] = {"tap", "holdStart", "holdEnd", "holdCancel"};
        return QString::fromLatin1(names[static_cast<int>(a)]);
    }

    // A skip or a failed assertion here leaves only this helper, not the test that called it, so
    // the caller has to check for both before going on.
    void startField() {
        QString why;
        if (!field_.start(xvfb_.displayName(), why)) GTEST_SKIP() << why.toStdString();
        // Xlib may only queue this request, so success is judged by the field's own "focus" line
        // below.
        XSetInputFocus(keys_->display(), field_.window(), RevertToPointerRoot, CurrentTime);
        keys_->sync();
        ASSERT_TRUE(waitUntil([this] { return field_.focused(); })) << "the field never got the focus";
    }

    void type(const Keys& keys) {
        for (const Key& k : keys) k.press ? keys_->press(k.keycode) : keys_->release(k.keycode);
    }

    // Types the keys, then the sentinel, and waits until the monitor (and the field, when there
    // is one) has seen them all.
    void typeAndSettle(const Keys& keys, bool withField) {
        // The sentinel of an earlier call would otherwise satisfy the wait at once, before the new
        // keys arrive.
        source_->events.clear();
        const Keys all = keys + tap(sentinel);
        // Counted before typing. A tap plus the sentinel makes four lines, so a field that has
        // printed 10 must reach 14.
        const qsizetype fieldWants = field_.keys().size() + static_cast<qsizetype>(all.size());
        type(all);
        keys_->sync();
        // The monitor's side waits for the sentinel's press only, since the release of a plain key
        // produces no event.
        ASSERT_TRUE(waitUntil([&] {
            return source_->sawKeyDown(sentinel) && (!withField || field_.keys().size() >= fieldWants);
        })) << "the keys did not arrive";
    }

    // Spells the keys the way the helper prints them, for example "press 134", so the two lists
    // can be compared directly.
    static QStringList lines(const Keys& keys) {
        QStringList out;
        for (const Key& k : keys) out << QStringLiteral("%1 %2").arg(k.press ? "press" : "release").arg(k.keycode);
        return out;
    }

    // Declared first and so destroyed last, after the field and the source that use its display.
    XvfbServer xvfb_;
    // Must come before settings_, which is constructed from it.
    MemoryPreferences defaults_;
    VoiceInputSettings settings_{defaults_, [] { return true; }};
    std::unique_ptr<XTestKeys> keys_;
    std::shared_ptr<RecordingSource> source_;
    std::unique_ptr<HotkeyMonitor> monitor_;
    KeyField field_;
    QStringList heard_;
};

TEST_F(KeysUnderXvfb, ReportsTheTriggerKeysAndLeavesEveryKeyToTheField) {
    startField();
    if (IsSkipped() || HasFatalFailure()) return;
    monitor_->start();
    ASSERT_TRUE(monitor_->isWatching());
    using L = QStringList;
    struct Case {
        const char* name;
        TriggerKey key;
        PressMode mode;
        Keys keys;
        QStringList heard;
    };
    // In toggle mode the action follows the release: "down", "up", "tap". In hold mode it begins
    // with the press. A second key drops the tap or cancels the hold: with right command + C held,
    // C gives "holdCancel", and the later release gives only "up", with no "holdEnd".
    const std::vector<Case> cases = {
        {"right command tap", TriggerKey::rightCommand, PressMode::toggle, tap(xk::rightCommand),
         L{"down", "up", "tap"}},
        {"right option tap", TriggerKey::rightOption, PressMode::toggle, tap(xk::rightOption), L{"down", "up", "tap"}},
        {"right control tap", TriggerKey::rightControl, PressMode::toggle, tap(xk::rightControl),
         L{"down", "up", "tap"}},
        {"right shift tap", TriggerKey::rightShift, PressMode::toggle, tap(xk::rightShift), L{"down", "up", "tap"}},
        {"fn tap", TriggerKey::fn, PressMode::toggle, tap(xk::fn), L{"down", "up", "tap"}},
        {"right command hold", TriggerKey::rightCommand, PressMode::hold, tap(xk::rightCommand),
         L{"down", "holdStart", "up", "holdEnd"}},
        {"right option hold", TriggerKey::rightOption, PressMode::hold, tap(xk::rightOption),
         L{"down", "holdStart", "up", "holdEnd"}},
        {"right control hold", TriggerKey::rightControl, PressMode::hold, tap(xk::rightControl),
         L{"down", "holdStart", "up", "holdEnd"}},
        {"right shift hold", TriggerKey::rightShift, PressMode::hold, tap(xk::rightShift),
         L{"down", "holdStart", "up", "holdEnd"}},
        {"left command is not right command", TriggerKey::rightCommand, PressMode::toggle, tap(xk::leftCommand), L{}},
        {"left option is not right option", TriggerKey::rightOption, PressMode::toggle, tap(xk::leftOption), L{}},
        {"left control is not right control", TriggerKey::rightControl, PressMode::toggle, tap(xk::leftControl), L{}},
        {"right command + C", TriggerKey::rightCommand, PressMode::toggle, chord(xk::rightCommand, xk::c),
         L{"down", "up"}},
        {"right command + C during a hold", TriggerKey::rightCommand, PressMode::hold, chord(xk::rightCommand, xk::c),
         L{"down", "holdStart", "holdCancel", "up"}},
        {"right shift with left shift held", TriggerKey::rightShift, PressMode::toggle,
         chord(xk::leftShift, xk::rightShift), L{"down", "up"}},
        {"left command joining right command", TriggerKey::rightCommand, PressMode::hold,
         chord(xk::rightCommand, xk::leftCommand), L{"down", "holdStart", "holdCancel", "up"}},
        {"Esc", TriggerKey::rightCommand, PressMode::toggle, tap(xk::escape), L{"esc"}},
        {"Esc during a hold", TriggerKey::rightCommand, PressMode::hold, chord(xk::rightCommand, xk::escape),
         L{"down", "holdStart", "esc", "holdCancel", "up"}},
        {"typing between taps", TriggerKey::rightShift, PressMode::toggle,
         tap(xk::rightShift) + tap(xk::a) + tap(xk::rightShift), L{"down", "up", "tap", "down", "up", "tap"}},
    };
    for (const Case& c : cases) {
        // The monitor keeps running between cases, so a new key or mode has to take effect without
        // a restart. That also requires each case to release what it pressed.
        settings_.setKey(c.key);
        settings_.setMode(c.mode);
        heard_.clear();
        // The field's list grows over all cases; this mark cuts out the lines of the current one.
        const qsizetype before = field_.keys().size();
        typeAndSettle(c.keys, true);
        EXPECT_EQ(heard_, c.heard) << c.name;
        // The trigger keys are included: the monitor listens without taking keys away from the
        // focused application.
        EXPECT_EQ(field_.keys().mid(before), lines(c.keys + tap(sentinel))) << c.name << ": the field missed keys";
    }
    EXPECT_TRUE(field_.text().contains(QLatin1Char('a'))) << "typed letters reach the field as text";
}

TEST_F(KeysUnderXvfb, SeesKeysWhileAnotherClientGrabsTheKeyboard) {
    monitor_->start();
    ASSERT_TRUE(monitor_->isWatching());
    Display* display = keys_->display();
    // With owner_events False the server directs ordinary key events to the grabbing client, here
    // the connection that also types. The monitor has to hear the keys all the same.
    ASSERT_EQ(XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync, CurrentTime),
              GrabSuccess);
    settings_.setKey(TriggerKey::rightCommand);
    // No field was started, so waiting for its lines would only time out.
    typeAndSettle(tap(xk::rightCommand), false);
    EXPECT_EQ(heard_, (QStringList{"down", "up", "tap"}));
    XUngrabKeyboard(display, CurrentTime);
}

TEST_F(KeysUnderXvfb, KeysHeldBeforeStartCountAsHeld) {
    settings_.setKey(TriggerKey::rightShift);
    keys_->press(xk::leftShift);
    // Shift must be down at the server before the monitor starts, or the monitor would simply see
    // it being pressed.
    keys_->sync();
    monitor_->start();
    typeAndSettle(tap(xk::rightShift), false);
    EXPECT_EQ(heard_, (QStringList{"down", "up"})) << "left shift was already down";
    heard_.clear();
    // The monitor learned of left shift only at its start, yet this release must clear it, so that
    // the next right shift counts as alone.
    typeAndSettle(Keys{{false, xk::leftShift}} + tap(xk::rightShift), false);
    EXPECT_EQ(heard_, (QStringList{"down", "up", "tap"}));
}

TEST_F(KeysUnderXvfb, FollowsAChangedKeyboardMapping) {
    settings_.setKey(TriggerKey::fn);
    monitor_->start();
    Display* display = keys_->display();
    KeySym letter = XK_x;
    // Gives this one keycode a single keysym. The change and the keys go over the same connection,
    // so the server handles the change first.
    XChangeKeyboardMapping(display, xk::fn, 1, &letter, 1);
    typeAndSettle(tap(xk::fn), false);
    EXPECT_EQ(heard_, QStringList{}) << "the key is a letter now";
    // The empty list would also fit a key that never arrived; this shows that it did, as an
    // ordinary key-down.
    EXPECT_TRUE(source_->sawKeyDown(xk::fn));

    // The key goes down right after the change and stays down until the monitor has handled
    // both: the server then reports it held, yet its press is a press, not a repeat.
    heard_.clear();
    KeySym wakeUp = XF86XK_WakeUp;
    XChangeKeyboardMapping(display, xk::fn, 1, &wakeUp, 1);
    // Only a press, so the sentinel goes down while the key is held, which rules out a tap for it.
    typeAndSettle(Keys{{true, xk::fn}}, false);
    EXPECT_EQ(heard_, QStringList{"down"});
    heard_.clear();
    // The release ends the spoiled press with "up" alone; the full tap after it gives "down",
    // "up", "tap".
    typeAndSettle(Keys{{false, xk::fn}} + tap(xk::fn), false);
    EXPECT_EQ(heard_, (QStringList{"up", "down", "up", "tap"})) << "the sentinel spoiled the first press only";
}

TEST_F(KeysUnderXvfb, ACallbackMayRestartTheMonitor) {
    // The model restarts the monitor when a permission arrives, which may be inside a key's callback.
    HotkeyMonitor* self = nullptr;
    int taps = 0;
    HotkeyMonitor restarting(settings_, source_,
                             [&](TapAction) {
                                 ++taps;
                                 // Runs while the source is still delivering the key event, with
                                 // its handler on the call stack.
                                 self->start();
                             },
                             {}, {});
    self = &restarting;
    settings_.setKey(TriggerKey::rightControl);
    restarting.start();
    typeAndSettle(tap(xk::rightControl), false);
    // The second tap proves that the restarted monitor still listens, and a total of 2 that no tap
    // was reported twice.
    typeAndSettle(tap(xk::rightControl), false);
    EXPECT_EQ(taps, 2);
    EXPECT_TRUE(restarting.isWatching());
}

TEST_F(KeysUnderXvfb, StopsReportingUntilStartedAgain) {
    settings_.setKey(TriggerKey::rightOption);
    monitor_->start();
    monitor_->stop();
    // Lets anything left over from the short run be delivered before the keys are typed.
    QCoreApplication::processEvents();
    // Another watcher tells when the keys have gone through the server.
    RecordingSource witness(xvfb_.displayName());
    ASSERT_TRUE(witness.install([](const KeyboardEvent&) {}));
    type(tap(xk::rightOption) + tap(sentinel));
    keys_->sync();
    ASSERT_TRUE(waitUntil([&] { return witness.sawKeyDown(sentinel); }));
    // The witness may get the sentinel first; one more round gives the monitor the chance to
    // report, if it were still listening.
    QCoreApplication::processEvents();
    EXPECT_EQ(heard_, QStringList{}) << "a stopped monitor reports nothing";

    monitor_->start();
    typeAndSettle(tap(xk::rightOption), false);
    EXPECT_EQ(heard_, (QStringList{"down", "up", "tap"}));
}

TEST(Xi2KeyboardEventSource, RefusesAWaylandSessionWithoutAnXDisplayAndSaysWhyOnce) {
    // These are variables of the whole test process, so they are saved here and put back before
    // the first ASSERT, which could leave the function early.
    const QByteArray display = qgetenv("DISPLAY"), wayland = qgetenv("WAYLAND_DISPLAY");
    qunsetenv("DISPLAY");
    qputenv("WAYLAND_DISPLAY", "wayland-0");
    log::Capture capture;
    {
        Xi2KeyboardEventSource source;
        EXPECT_FALSE(source.install([](const KeyboardEvent&) {}));
        EXPECT_FALSE(source.install([](const KeyboardEvent&) {}));
    }
    qputenv("DISPLAY", display);
    qputenv("WAYLAND_DISPLAY", wayland);
    // qgetenv() returns an empty array for an unset variable, and the qputenv() above would have
    // left it set but empty.
    if (display.isEmpty()) qunsetenv("DISPLAY");
    if (wayland.isEmpty()) qunsetenv("WAYLAND_DISPLAY");
    // Two failed installs, one line: the source reports the reason on the first attempt and stays
    // quiet on the second.
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0].level, log::Level::Error);
    EXPECT_EQ(capture.lines()[0].message,
              QStringLiteral("キーボードを監視できない: Wayland のセッションで X ディスプレイがない"));
}

TEST(Xi2KeyboardEventSource, SaysOnceThatItCannotReachTheDisplay) {
    log::Capture capture;
    // No server listens on a display this high.
    Xi2KeyboardEventSource source(":65000");
    EXPECT_FALSE(source.install([](const KeyboardEvent&) {}));
    EXPECT_FALSE(source.install([](const KeyboardEvent&) {}));
    EXPECT_EQ(capture.messages(),
              QStringList{QStringLiteral("キーボードを監視できない: X ディスプレイに接続できない")});
}

}  // namespace
}  // namespace sorane

// The trigger key through the input method: a real fcitx5 with our addon on a private session
// bus, a GTK field using fcitx5's IM module under Xvfb, keys typed with XTest. The addon's
// reports reach the monitor as taps, Esc and spoiled presses; with the display's raw keys
// watched as well, each press still counts once.
#include "fakes/user_desktop.h"
#include "keys/combined_keyboard.h"
#include "keys/hotkey_monitor.h"
#include "platform/linux/input_method_fcitx5.h"
#include "platform/linux/keyboard_fcitx5.h"
#include "platform/linux/keyboard_xi2.h"
#include "platform/linux/xtest_keys.h"
#include "platform/preferences.h"
#include "qt_print.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusReply>
#include <QFileInfo>

namespace sorane {
namespace {

using testing::PrivateSessionBus;
using testing::TextField;
using testing::XvfbServer;
using testing::waitUntil;

namespace xk {
// X keycodes, the numbers XTest takes: they name physical keys and do not depend on the keyboard
// layout.
constexpr int escape = 9, a = 38, rightControl = 105, f12 = 96;
}

// Counts what a source delivers before handing it on: the test knows when a source has seen everything.
class CountingSource final : public KeyboardEventSource {
public:
    explicit CountingSource(std::shared_ptr<KeyboardEventSource> inner) : inner_(std::move(inner)) {}
    bool install(Handler handler) override {
        // Sits directly on one source, so under a combined source it also counts the copies that
        // are dropped later. The lambda holds this pointer; whoever installs the source must keep
        // it alive until uninstall().
        return inner_->install([this, handler = std::move(handler)](const KeyboardEvent& event) {
            ++count;
            handler(event);
        });
    }
    void uninstall() override { inner_->uninstall(); }
    // Never reset: typeAndSettle works with the difference, the two-source test with the total.
    int count = 0;

private:
    std::shared_ptr<KeyboardEventSource> inner_;
};

class Fcitx5Keys : public ::testing::Test {
protected:
    // A missing program or server skips the test, while a failure of what should work once those
    // are there fails it. TearDown runs either way and finds some members still null.
    void SetUp() override {
        const QString addon = QStringLiteral(SORANE_BINARY_DIR "/fcitx5/lib/sorane-fcitx5.so");
        if (!QFileInfo::exists(addon)) GTEST_SKIP() << "the fcitx5 addon is not built";
        if (QStandardPaths::findExecutable(QStringLiteral("fcitx5")).isEmpty()) GTEST_SKIP() << "fcitx5 is not installed";
        if (!QFileInfo::exists(QStringLiteral("/usr/lib/x86_64-linux-gnu/gtk-3.0/3.0.0/immodules/im-fcitx5.so")))
            GTEST_SKIP() << "fcitx5's GTK 3 module is not installed";
        ASSERT_TRUE(directory_.isValid());
        if (!xvfb_.start()) GTEST_SKIP() << "no X server: " << xvfb_.error().toStdString();
        if (!bus_.start(directory_.path())) GTEST_SKIP() << bus_.error().toStdString();
        keys_ = std::make_unique<XTestKeys>(xvfb_.displayName());
        if (!keys_->isUsable()) GTEST_SKIP() << "the X server offers no XTest";

        const QString home = directory_.filePath(QStringLiteral("home"));
        const QString runtime = directory_.filePath(QStringLiteral("run"));
        QDir().mkpath(home);
        QDir().mkpath(runtime);
        // The XDG rules ask for a runtime folder only its owner can enter, and programs may reject
        // one that is open to others.
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env_ = QProcessEnvironment::systemEnvironment();
        // Children must not be led to the developer's Wayland session or input method, nor take
        // over sanitizer options and preloads meant for the test binary.
        for (const char* gone : {"WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "QT_IM_MODULE", "XMODIFIERS", "ASAN_OPTIONS",
                                 "LSAN_OPTIONS", "UBSAN_OPTIONS", "LD_PRELOAD"})
            env_.remove(QString::fromLatin1(gone));
        env_.insert(QStringLiteral("DISPLAY"), QString::fromUtf8(xvfb_.displayName()));
        env_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(bus_.address()));
        env_.insert(QStringLiteral("HOME"), home);
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env_.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env_.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env_.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        env_.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
        // Selects fcitx5's module in the GTK field; without it the field's keys would not pass
        // through the addon.
        env_.insert(QStringLiteral("GTK_IM_MODULE"), QStringLiteral("fcitx"));

        // A copy for fcitx5 alone, so the search paths into the build tree do not reach the field.
        // The build tree comes first, so our addon and its data are found ahead of installed ones.
        QProcessEnvironment imEnv = env_;
        imEnv.insert(QStringLiteral("XDG_DATA_DIRS"), QStringLiteral(SORANE_BINARY_DIR ":/usr/share"));
        imEnv.insert(QStringLiteral("FCITX_ADDON_DIRS"),
                     QStringLiteral(SORANE_BINARY_DIR "/fcitx5/lib:/usr/lib/x86_64-linux-gnu/fcitx5"));
        // All addons are turned off and only the listed ones turned on again, so what else is
        // installed on the machine has no say in the test.
        ASSERT_TRUE(fcitx5_.start(QStringLiteral("fcitx5"),
                                  {QStringLiteral("--disable=all"), QStringLiteral("--enable=dbus,dbusfrontend,sorane,keyboard,xim")},
                                  imEnv));

        // A connection of its own under a fixed name, since the application's default session bus
        // is not the private one.
        bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromUtf8(bus_.address()), QStringLiteral("fcitx5-keys")));
        ASSERT_TRUE(bus->isConnected());
    }
    // The monitor and its source go before the connection they use, and the field before the
    // fcitx5 it talks to. keys_ closes its X connection while the server still runs, as xvfb_ is
    // only destroyed with the fixture.
    void TearDown() override {
        monitor.reset();
        inputMethod.reset();
        field_.process().stop();
        fcitx5_.stop();
        if (bus) {
            bus.reset();
            // Qt keeps a named connection after its last QDBusConnection object is gone. Without
            // this the next test would be handed the old one, to a bus that has ended.
            QDBusConnection::disconnectFromBus(QStringLiteral("fcitx5-keys"));
        }
        keys_.reset();
    }

    void watch(std::shared_ptr<KeyboardEventSource> source) {
        // Any action but a tap is heard as "hold", so it cannot match an expected list.
        monitor = std::make_unique<HotkeyMonitor>(
            settings_, std::move(source), [this](TapAction a) { heard << (a == TapAction::tap ? "tap" : "hold"); },
            [this] { heard << "esc"; }, [this](bool down) { heard << (down ? "down" : "up"); });
        monitor->start();
    }

    // fcitx5 runs with the addon, and the field's input context has the focus.
    void startField() {
        // Also ends when fcitx5 exits, so a crash at startup is reported at once and not after 20
        // s; the second check tells the two outcomes apart. inputMethod must be set before this is
        // called.
        ASSERT_TRUE(waitUntil([&] { return inputMethod->addonRunning() || !fcitx5_.running(); }, 20000) &&
                    inputMethod->addonRunning())
            << "the addon never answered: " << fcitx5_.errors().toStdString();
        ASSERT_TRUE(field_.start(QStringLiteral(SORANE_SOURCE_DIR "/tests/fakes/gtk_field.py"), env_))
            << field_.process().errors().toStdString();
        XSetInputFocus(keys_->display(), field_.window(), RevertToPointerRoot, CurrentTime);
        keys_->sync();
        ASSERT_EQ(field_.process().ask("await-focus 10000"), QByteArray("yes"));
        // Having the X focus is not enough: until fcitx5 has a focused context, typed keys would
        // pass the addon by.
        ASSERT_TRUE(waitUntil([&] { return !focusedProgram().isEmpty(); }, 10000))
            << "fcitx5 never saw the field's focus";
    }

    QString focusedProgram() {
        const QDBusMessage call = QDBusMessage::createMethodCall(
            QLatin1String(Fcitx5InputMethod::serviceName), QLatin1String(Fcitx5InputMethod::objectPath),
            QLatin1String(Fcitx5InputMethod::interfaceName), QStringLiteral("FocusedProgram"));
        // A failed call or a timeout after 2 s gives an empty string, the same as no focus, so the
        // caller simply asks again.
        const QDBusReply<QString> reply = bus->call(call, QDBus::Block, 2000);
        return reply.isValid() ? reply.value() : QString();
    }

    // Types the keys, then F12, and waits until the counted source has delivered wanted events.
    void typeAndSettle(const std::vector<std::pair<bool, int>>& keys, const CountingSource& counted, int wanted) {
        // Read before the first key, since events may arrive while the rest are typed. wanted
        // counts events, not key movements: a tap of right Ctrl gives 2, a tap of Esc 1, because
        // the release of a key that is no modifier is not reported.
        const int before = counted.count;
        for (const auto& [press, keycode] : keys) press ? keys_->press(keycode) : keys_->release(keycode);
        // Makes sure the X server has the keys; their way through the field and fcitx5 is what the
        // wait below covers.
        keys_->sync();
        ASSERT_TRUE(waitUntil([&] { return counted.count >= before + wanted; }, 10000))
            << "only " << counted.count - before << " of " << wanted << " events arrived";
    }

    std::unique_ptr<QDBusConnection> bus;
    std::shared_ptr<Fcitx5KeyboardEventSource> inputMethod;
    std::unique_ptr<HotkeyMonitor> monitor;
    QStringList heard;
    XvfbServer xvfb_;
    std::unique_ptr<XTestKeys> keys_;

private:
    QTemporaryDir directory_;
    PrivateSessionBus bus_;
    QProcessEnvironment env_;
    testing::LineProcess fcitx5_;
    TextField field_;
    MemoryPreferences defaults_{{{QStringLiteral("key"), QStringLiteral("rightControl")}}};
    // Must stay below defaults_, which its initializer uses.
    VoiceInputSettings settings_{defaults_, [] { return true; }};
};

using Keys = std::vector<std::pair<bool, int>>;
Keys tap(int keycode) { return {{true, keycode}, {false, keycode}}; }

TEST_F(Fcitx5Keys, TheAddonsReportsStartAndStopADictation) {
    inputMethod = std::make_shared<Fcitx5KeyboardEventSource>(*bus);
    auto counted = std::make_shared<CountingSource>(inputMethod);
    watch(counted);
    startField();
    // Each right-Ctrl tap is a start or a stop of a dictation; with another key it is nothing; Esc cancels.
    typeAndSettle(tap(xk::rightControl), *counted, 2);
    EXPECT_EQ(heard, (QStringList{"down", "up", "tap"}));
    typeAndSettle(tap(xk::rightControl), *counted, 2);
    EXPECT_EQ(heard, (QStringList{"down", "up", "tap", "down", "up", "tap"}));
    heard.clear();
    // Right Ctrl + a: the a arrives as a key without a name and spoils the press.
    typeAndSettle({{true, xk::rightControl}, {true, xk::a}, {false, xk::a}, {false, xk::rightControl}}, *counted, 3);
    EXPECT_EQ(heard, (QStringList{"down", "up"}));
    heard.clear();
    typeAndSettle(tap(xk::escape), *counted, 1);
    EXPECT_EQ(heard, QStringList{"esc"});
}

TEST_F(Fcitx5Keys, APressBothSourcesSeeCountsOnce) {
    inputMethod = std::make_shared<Fcitx5KeyboardEventSource>(*bus);
    auto fromInputMethod = std::make_shared<CountingSource>(inputMethod);
    // Reads the raw keys from the X server itself, so each key typed in the focused field reaches
    // the test by two ways.
    auto fromDisplay = std::make_shared<CountingSource>(std::make_shared<Xi2KeyboardEventSource>(xvfb_.displayName()));
    // The same clock the application gives it.
    watch(std::make_shared<CombinedKeyboardEventSource>(
        std::vector<std::shared_ptr<KeyboardEventSource>>{fromDisplay, fromInputMethod}, SystemClock::shared()));
    startField();
    // Repeated because a copy let through might only show as an extra press in a later round.
    for (int round = 0; round < 3; ++round) {
        typeAndSettle(tap(xk::rightControl), *fromInputMethod, 2);
        // F12 is a key for the display and the input method alike: once it is in from both, so is the tap.
        typeAndSettle(tap(xk::f12), *fromInputMethod, 1);
        // A round gives the display source 3 events, Ctrl down, Ctrl up and F12 down, so the total
        // must reach 3, 6 and 9. A source reports in order: once F12 is in, no copy of the tap can
        // still be on its way.
        ASSERT_TRUE(waitUntil([&] { return fromDisplay->count >= 3 * (round + 1); }, 10000));
    }
    // Three words for each round: the second copies are dropped, and F12 after the release neither
    // spoils the tap nor is heard.
    EXPECT_EQ(heard, (QStringList{"down", "up", "tap", "down", "up", "tap", "down", "up", "tap"}));
}

}  // namespace
}  // namespace sorane

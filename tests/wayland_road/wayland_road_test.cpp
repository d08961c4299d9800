// The whole road of a dictation on a Wayland desktop: the real sorane executable with a fresh
// home, an X client of XWayland under headless sway as it is in a user's Wayland session;
// fcitx5 with our addon; a GTK field as a native Wayland client with the focus; PulseAudio with
// a microphone fed synthesized speech. The dictation starts and ends with `sorane -toggle`, as
// a desktop shortcut would run it, or with the trigger key typed in the field, which only the
// input method sees; the text arrives through the input method.

#include "fakes/speech_audio.h"
#include "fakes/test_speech_model.h"
#include "fakes/user_desktop.h"
#include "platform/linux/input_method_fcitx5.h"
#include "wayland_desktop/wayland_session.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

QCoreApplication* soraneCreateApplication(int& argc, char** argv) {
    if (GTEST_FLAG_GET(list_tests)) return new QCoreApplication(argc, argv);
    sorane::wayland::Session::instance().start();
    return new QCoreApplication(argc, argv);
}

namespace sorane {
namespace {

using namespace testing;

const QString phrase = QStringLiteral("open the window please");
const QByteArray usersCopy = QStringLiteral("前にコピーした文 📋").toUtf8();

// The environment of a program of the user's with that home: the Wayland desktop, its
// XWayland display and bus from this process, our sound server.
QProcessEnvironment userEnvironment(const QString& home, const QByteArray& pulse) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
    env.insert(QStringLiteral("PULSE_SERVER"), QString::fromUtf8(pulse));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("PULSE_COOKIE"));
    return env;
}

// Whether sway shows a window of that process.
bool hasWindowOf(const HeadlessSway& sway, qint64 pid) {
    const auto tree = sway.command(QStringLiteral("-t get_tree"));
    if (!tree) return false;
    const std::function<bool(const QJsonObject&)> holds = [&](const QJsonObject& node) {
        if (node.value(QLatin1String("pid")).toInteger() == pid) return true;
        for (const char* children : {"nodes", "floating_nodes"})
            for (const QJsonValue child : node.value(QLatin1String(children)).toArray())
                if (holds(child.toObject())) return true;
        return false;
    };
    return holds(QJsonDocument::fromJson(*tree).object());
}

// What starts and ends the dictation.
enum class Trigger { desktopShortcut, keyInTheField };

class WaylandRoad : public ::testing::TestWithParam<Trigger> {};

TEST_P(WaylandRoad, TheTextArrivesInANativeWaylandFieldThroughTheInputMethod) {
    auto& session = wayland::Session::instance();
    if (!session.ready()) GTEST_SKIP() << "no Wayland desktop: " << session.whyNot().toStdString();
    // The seat's keyboard, as a user's desktop has one.
#ifdef SORANE_WAYLAND_KEYBOARD
    desktop::Helper keyboard(QStringLiteral(SORANE_WAYLAND_KEYBOARD), {});
    ASSERT_EQ(keyboard.readReply(), QByteArray("ready")) << "the virtual keyboard did not start";
#else
    if (GetParam() == Trigger::keyInTheField) GTEST_SKIP() << "the Wayland keyboard is not built (libxkbcommon-dev)";
#endif
    if (const QString why = wayland::whyNoFcitx5(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    for (const char* tool : {"pulseaudio", "wl-copy"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    QString modelWhy;
    const QString model = testSpeechModelFolder(&modelWhy);
    if (model.isEmpty()) GTEST_SKIP() << modelWhy.toStdString();
    QTemporaryDir files;
    const auto speech = synthesizeSpeech(phrase, files.path());
    if (!speech) GTEST_SKIP() << "flite cannot synthesize speech";

    PulseTestServer pulse(PulseTestServer::Options{.rate = 16000});
    const QString pulseWhy = pulse.start();
    ASSERT_TRUE(pulseWhy.isEmpty()) << pulseWhy.toStdString();
    MicrophoneFeed microphone;
    ASSERT_TRUE(microphone.start(pulse.fifoPath(), 16000));

    wayland::Fcitx5 fcitx5;
    ASSERT_TRUE(fcitx5.started());
    Fcitx5InputMethod inputMethod(QDBusConnection::sessionBus());
    ASSERT_TRUE(waitUntil([&] { return QCoro::waitFor(inputMethod.commit(QStringLiteral("x"))) != CommitAnswer::unavailable; },
                          15000))
        << "fcitx5 did not load the addon";

    const QString home = files.filePath(QStringLiteral("home"));
    for (const char* sub : {"", "/.config", "/.local/share", "/.cache", "/.local/state"}) QDir().mkpath(home + QLatin1String(sub));
    const QProcessEnvironment env = userEnvironment(home, pulse.address());
    LineProcess sorane;
    ASSERT_TRUE(sorane.start(QStringLiteral(SORANE_EXECUTABLE),
                             {QStringLiteral("-speechModel"), model, QStringLiteral("-language"), QStringLiteral("en")}, env));
    const auto stop = qScopeGuard([&] { sorane.stop(); });
    ASSERT_TRUE(waitUntil(
        [&] {
            return !sorane.running() ||
                   QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("com.pelgo.brightfern.vuderoro")).value();
        },
        30000) && sorane.running())
        << sorane.errors().toStdString();

    // The user's editor, clicked into after sorane's first window came up (it takes the focus as
    // it opens), with a copy of theirs on the Wayland clipboard.
    ASSERT_TRUE(waitUntil([&] { return hasWindowOf(session.sway(), sorane.pid()); }, 30000))
        << "no window of sorane opened at launch";
    ASSERT_TRUE(wayland::copyOnWayland(usersCopy));
    auto field = wayland::startWaylandField(QStringLiteral("fcitx"));
    ASSERT_TRUE(field) << "the GTK field did not start on Wayland";
    ASSERT_EQ(field->ask("window"), QByteArray("wayland"));
    ASSERT_TRUE(wayland::focus(*field));
    ASSERT_TRUE(waitUntil([&] { return QCoro::waitFor(inputMethod.commit(QString())) == CommitAnswer::delivered; }, 10000));

    const auto toggle = [&] {
#ifdef SORANE_WAYLAND_KEYBOARD
        if (GetParam() == Trigger::keyInTheField) {
            ASSERT_EQ(keyboard.ask("tap 97"), QByteArray("ok"));  // right Ctrl, by its evdev code
            return;
        }
#endif
        LineProcess second;
        ASSERT_TRUE(second.start(QStringLiteral(SORANE_EXECUTABLE), {QStringLiteral("-toggle")}, env));
        // A whole start of the application under the sanitizers, on a loaded machine: once seen
        // to take over 30 s in a full parallel run.
        ASSERT_TRUE(second.process().waitForFinished(90000)) << second.errors().toStdString();
        EXPECT_EQ(second.process().exitCode(), 0) << second.errors().toStdString();
    };
    ASSERT_NO_FATAL_FAILURE(toggle());
    ASSERT_TRUE(waitUntil([&] { return sorane.errors().contains(QStringLiteral("聞き始めた")); }, 15000))
        << sorane.errors().toStdString();
    const std::int64_t end = microphone.say(utterance(*speech));
    ASSERT_TRUE(microphone.waitWritten(end, int(speech->seconds() * 1000) + 10000));
    ASSERT_NO_FATAL_FAILURE(toggle());
    ASSERT_TRUE(waitUntil([&] { return sorane.errors().contains(QStringLiteral("結果=")); }, 60000))
        << sorane.errors().toStdString();
    EXPECT_TRUE(sorane.errors().contains(QStringLiteral("結果=committed"))) << sorane.errors().toStdString();

    QString text;
    EXPECT_TRUE(waitUntil([&] { return (text = wayland::fieldText(*field)).toLower().contains(QLatin1String("window")); }, 5000))
        << "heard: " << text.toStdString();
    EXPECT_EQ(text.toLower().count(QLatin1String("window")), 1) << text.toStdString();
    // No clipboard was touched on the way.
    EXPECT_EQ(wayland::waylandClipboard(), usersCopy);
    const auto history = historyOf(home);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].text, text);

    sorane.stop();
    for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
        EXPECT_FALSE(sorane.errors().contains(QLatin1String(report))) << sorane.errors().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Triggers, WaylandRoad, ::testing::Values(Trigger::desktopShortcut, Trigger::keyInTheField),
                         [](const ::testing::TestParamInfo<Trigger>& info) {
                             return info.param == Trigger::desktopShortcut ? "DesktopShortcut" : "KeyInTheField";
                         });

}  // namespace
}  // namespace sorane

#include "core/clock.h"
#include "core/settings.h"
#include "fakes/fake_pasteboard.h"
#include "keys/hotkey_monitor.h"
#include "platform/linux/input_method_fcitx5.h"
#include "platform/linux/keyboard_fcitx5.h"
#include "platform/linux/paste_xtest.h"
#include "platform/linux/pasteboard_qt.h"
#include "platform/linux/wayland_clipboard.h"
#include "platform/preferences.h"
#include "text/text_inserter.h"
#include "wayland_session.h"

#include <QGuiApplication>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <functional>

namespace sorane {
namespace {

using namespace std::chrono_literals;
using wayland::Session;

// What dictation brings that a keystroke or a careless conversion would spoil.
struct Dictated {
    const char* name;
    QString text;
};
const std::vector<Dictated> dictatedTexts = {
    {"Japanese", QStringLiteral("東京で漢字を書く")},
    {"an emoji family", QStringLiteral("家族👨‍👩‍👧‍👦です")},
    {"a combining mark", QStringLiteral("cafe\u0301 と が\u3099")},
    {"a line break", QStringLiteral("一行目\n二行目")},
};

class WaylandDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Session::instance().ready() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            GTEST_SKIP() << "no Wayland desktop for these tests: " << Session::instance().whyNot().toStdString();
#ifndef SORANE_WAYLAND_KEYBOARD
        GTEST_SKIP() << "the Wayland keyboard is not built (libxkbcommon-dev)";
#else
        // Without a keyboard on the seat no window gets the keyboard focus.
        keyboard_ = std::make_unique<desktop::Helper>(QStringLiteral(SORANE_WAYLAND_KEYBOARD), QStringList{});
        ASSERT_EQ(keyboard_->readReply(), QByteArray("ready")) << "the virtual keyboard did not start";
#endif
    }

    // Keys by their evdev codes, as the seat's keyboard sends them.
    void type(const std::vector<std::pair<const char*, int>>& keys) {
        for (const auto& [what, code] : keys) ASSERT_EQ(keyboard_->ask(QByteArray(what) + ' ' + QByteArray::number(code)), "ok");
    }

    std::unique_ptr<desktop::Helper> keyboard_;

    // In a Wayland session the focused window is a native one when XWayland has none focused.
    WaylandClipboard nativeClipboard_{true, [this] { return xPaste_.focusedWindow().window != 0; }};
    XTestPaste xPaste_;
    QtPasteboard pasteboard_;
    testing::FakePasteKeystroke keystroke_;
};

// fcitx5 with its Wayland frontend and our addon, a GTK field as a native Wayland client, with
// the input method's own GTK module (over the session bus) or with GTK's text-input module
// (through the compositor's relay to fcitx5's input-method frontend, which writes to the
// compositor only when it next hears from it): each text arrives exactly as dictated, exactly
// once, with no key pressed to wake the input method, no keystroke sent, and neither the X
// clipboard nor the Wayland clipboard touched.
TEST_F(WaylandDesktop, TheInputMethodCommitsIntoANativeWaylandFieldExactlyOnce) {
    if (const QString why = wayland::whyNoFcitx5(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    if (QStandardPaths::findExecutable(QStringLiteral("wl-copy")).isEmpty()) GTEST_SKIP() << "wl-clipboard is not installed";
    wayland::Fcitx5 fcitx5;
    ASSERT_TRUE(fcitx5.started());
    Fcitx5InputMethod inputMethod(QDBusConnection::sessionBus());
    ASSERT_TRUE(desktop::waitUntil(
        [&] { return QCoro::waitFor(inputMethod.commit(QStringLiteral("x"))) != CommitAnswer::unavailable; }, 15000))
        << "fcitx5 did not load the addon; see " << Session::instance().logFile().toStdString();

    const QByteArray usersCopy = QStringLiteral("ユーザーのコピー").toUtf8();
    ASSERT_TRUE(wayland::copyOnWayland(usersCopy));
    const long xChanges = pasteboard_.changeCount();

    for (const char* imModule : {"fcitx", "wayland"}) {
        SCOPED_TRACE(imModule);
        auto field = wayland::startWaylandField(QString::fromLatin1(imModule));
        if (!field) GTEST_SKIP() << "the GTK 3 field did not start on Wayland";
        ASSERT_EQ(field->ask("window"), QByteArray("wayland"));
        ASSERT_TRUE(wayland::focus(*field));
        EXPECT_TRUE(nativeClipboard_.holdsFocus());
        // The input context takes the focus shortly after the window does.
        ASSERT_TRUE(desktop::waitUntil([&] { return QCoro::waitFor(inputMethod.commit(QString())) == CommitAnswer::delivered; }, 10000));

        TextInserter inserter{pasteboard_, [] { return true; }, keystroke_, 500ms, SystemClock::shared(), nullptr,
                              &inputMethod, &nativeClipboard_};
        for (const Dictated& d : dictatedTexts) {
            SCOPED_TRACE(d.name);
            ASSERT_EQ(field->ask("clear"), QByteArray("ok"));
            EXPECT_EQ(QCoro::waitFor(inserter.insert(d.text)), InsertResult::committed);
            EXPECT_TRUE(desktop::waitUntil([&] { return wayland::fieldText(*field) == d.text; }, 5000))
                << wayland::fieldText(*field).toStdString();
            // A second copy would follow the first at once.
            desktop::waitUntil([] { return false; }, 200);
            EXPECT_EQ(wayland::fieldText(*field), d.text);
        }
    }
    EXPECT_TRUE(keystroke_.sent.empty());
    EXPECT_EQ(pasteboard_.changeCount(), xChanges);
    EXPECT_EQ(wayland::waylandClipboard(), usersCopy);
}

// A native Wayland window that the input method does not reach (none running, or a program
// without its module): the X clipboard and the paste keystroke would not reach it either, and
// Ctrl+V there would paste the user's old clipboard. The text goes on the Wayland clipboard
// instead, where a Wayland program reads exactly it; nothing is typed and the X clipboard is
// left alone.
TEST_F(WaylandDesktop, ATextTheInputMethodCannotTakeGoesOnTheWaylandClipboard) {
    if (QStandardPaths::findExecutable(QStringLiteral("wl-copy")).isEmpty()) GTEST_SKIP() << "wl-clipboard is not installed";
    EXPECT_TRUE(WaylandClipboard::compositorHasDataControl());
    for (const bool inputMethodRuns : {false, true}) {
        SCOPED_TRACE(inputMethodRuns ? "fcitx5 runs, the program has no module of it" : "no input method");
        std::unique_ptr<wayland::Fcitx5> fcitx5;
        Fcitx5InputMethod inputMethod(QDBusConnection::sessionBus());
        if (inputMethodRuns) {
            if (const QString why = wayland::whyNoFcitx5(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
            fcitx5 = std::make_unique<wayland::Fcitx5>();
            ASSERT_TRUE(fcitx5->started());
            ASSERT_TRUE(desktop::waitUntil(
                [&] { return QCoro::waitFor(inputMethod.commit(QStringLiteral("x"))) == CommitAnswer::noFocus; }, 15000));
        }
        auto field = wayland::startWaylandField(QStringLiteral("gtk-im-context-simple"));
        if (!field) GTEST_SKIP() << "the GTK 3 field did not start on Wayland";
        ASSERT_TRUE(wayland::focus(*field));
        ASSERT_TRUE(nativeClipboard_.holdsFocus());

        TextInserter inserter{pasteboard_, [] { return true; }, keystroke_, 500ms, SystemClock::shared(), nullptr,
                              &inputMethod, &nativeClipboard_};
        for (const Dictated& d : dictatedTexts) {
            SCOPED_TRACE(d.name);
            ASSERT_TRUE(wayland::copyOnWayland("前のコピー"));
            const long xChanges = pasteboard_.changeCount();
            EXPECT_EQ(QCoro::waitFor(inserter.insert(d.text)), InsertResult::copiedOnly);
            EXPECT_EQ(wayland::waylandClipboard(), d.text.toUtf8());
            EXPECT_EQ(pasteboard_.changeCount(), xChanges);
        }
        EXPECT_TRUE(keystroke_.sent.empty());
        EXPECT_EQ(wayland::fieldText(*field), QString());
    }
}

// Whatever the field's toolkit makes of the input method, a commit is reported only where the
// text arrived: GTK's text-input field right after it was committed into, then a Qt field on
// Qt's own Wayland module (which Qt 6.4 speaks only in versions this compositor lacks), then a
// GTK field without any module. Each text either arrives exactly once, reported committed, or
// is on the Wayland clipboard, reported copiedOnly, with the field untouched.
TEST_F(WaylandDesktop, ACommitIsReportedOnlyWhereTheTextArrived) {
    if (const QString why = wayland::whyNoFcitx5(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    if (QStandardPaths::findExecutable(QStringLiteral("wl-copy")).isEmpty()) GTEST_SKIP() << "wl-clipboard is not installed";
#ifndef SORANE_QT_FIELD
    GTEST_SKIP() << "the Qt field is not built";
#else
    wayland::Fcitx5 fcitx5;
    ASSERT_TRUE(fcitx5.started());
    Fcitx5InputMethod inputMethod(QDBusConnection::sessionBus());
    ASSERT_TRUE(desktop::waitUntil(
        [&] { return QCoro::waitFor(inputMethod.commit(QStringLiteral("x"))) != CommitAnswer::unavailable; }, 15000));
    TextInserter inserter{pasteboard_, [] { return true; }, keystroke_, 500ms, SystemClock::shared(), nullptr,
                          &inputMethod, &nativeClipboard_};

    struct Case {
        const char* name;
        std::function<std::unique_ptr<desktop::Helper>()> start;
    };
    const std::vector<Case> cases = {
        {"GTK's text-input module", [] { return wayland::startWaylandField(QStringLiteral("wayland"), false); }},
        {"Qt's Wayland module", [] { return wayland::startWaylandQtField(QStringLiteral("wayland")); }},
        {"GTK without a module", [] { return wayland::startWaylandField(QStringLiteral("gtk-im-context-simple"), false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto field = c.start();
        if (!field) GTEST_SKIP() << "the field did not start on Wayland (for Qt: qt6-wayland)";
        ASSERT_EQ(field->ask("window"), QByteArray("wayland"));
        ASSERT_TRUE(wayland::focus(*field));
        ASSERT_TRUE(nativeClipboard_.holdsFocus());
        // Time for the input context to follow the window's focus, where it does.
        desktop::waitUntil([&] { return QCoro::waitFor(inputMethod.commit(QString())) == CommitAnswer::delivered; }, 2000);
        for (const Dictated& d : dictatedTexts) {
            if (d.text.contains(u'\n')) continue;  // one-line fields
            SCOPED_TRACE(d.name);
            ASSERT_TRUE(wayland::copyOnWayland("前のコピー"));
            ASSERT_EQ(field->ask("clear"), QByteArray("ok"));
            const InsertResult result = QCoro::waitFor(inserter.insert(d.text));
            if (result == InsertResult::committed) {
                EXPECT_TRUE(desktop::waitUntil([&] { return wayland::fieldText(*field) == d.text; }, 5000))
                    << wayland::fieldText(*field).toStdString();
                desktop::waitUntil([] { return false; }, 200);
                EXPECT_EQ(wayland::fieldText(*field), d.text);
                EXPECT_EQ(wayland::waylandClipboard(), QByteArray("前のコピー"));
            } else {
                EXPECT_EQ(result, InsertResult::copiedOnly);
                EXPECT_EQ(wayland::waylandClipboard(), d.text.toUtf8());
                // Nothing turns up later either.
                desktop::waitUntil([] { return false; }, 500);
                EXPECT_EQ(wayland::fieldText(*field), QString());
            }
        }
    }
    EXPECT_TRUE(keystroke_.sent.empty());
#endif
}

// The trigger key pressed in a native Wayland field, which no X client sees: it reaches us
// through the addon, so taps start and end dictations, another key spoils a press, and Esc
// cancels, as on X11.
TEST_F(WaylandDesktop, TheTriggerKeyInANativeWaylandFieldComesThroughTheAddon) {
    if (const QString why = wayland::whyNoFcitx5(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    wayland::Fcitx5 fcitx5;
    ASSERT_TRUE(fcitx5.started());
    Fcitx5InputMethod inputMethod(QDBusConnection::sessionBus());
    ASSERT_TRUE(desktop::waitUntil(
        [&] { return QCoro::waitFor(inputMethod.commit(QStringLiteral("x"))) != CommitAnswer::unavailable; }, 15000));
    MemoryPreferences defaults{{{QStringLiteral("key"), QStringLiteral("rightControl")}}};
    VoiceInputSettings settings{defaults, [] { return true; }};
    QStringList heard;
    HotkeyMonitor monitor(
        settings, std::make_shared<Fcitx5KeyboardEventSource>(QDBusConnection::sessionBus()),
        [&](TapAction a) { heard << (a == TapAction::tap ? "tap" : "hold"); }, [&] { heard << "esc"; },
        [&](bool down) { heard << (down ? "down" : "up"); });
    monitor.start();

    auto field = wayland::startWaylandField(QStringLiteral("fcitx"));
    if (!field) GTEST_SKIP() << "the GTK 3 field did not start on Wayland";
    ASSERT_TRUE(wayland::focus(*field));
    ASSERT_TRUE(desktop::waitUntil([&] { return QCoro::waitFor(inputMethod.commit(QString())) == CommitAnswer::delivered; }, 10000));

    // evdev codes: right Ctrl, a, Esc.
    constexpr int rightControl = 97, a = 30, escape = 1;
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, int>> keys;
        QStringList heard;
    };
    const std::vector<Case> cases = {
        {"a tap", {{"tap", rightControl}}, {"down", "up", "tap"}},
        {"the next tap", {{"tap", rightControl}}, {"down", "up", "tap"}},
        {"a press spoiled by another key",
         {{"press", rightControl}, {"tap", a}, {"release", rightControl}},
         {"down", "up"}},
        {"Esc", {{"tap", escape}}, {"esc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        heard.clear();
        ASSERT_NO_FATAL_FAILURE(type(c.keys));
        EXPECT_TRUE(desktop::waitUntil([&] { return heard.size() >= c.heard.size(); }, 5000));
        desktop::waitUntil([] { return false; }, 100);
        EXPECT_EQ(heard, c.heard);
    }
    // The keys still reach the field: the addon only listens.
    ASSERT_EQ(field->ask("clear"), QByteArray("ok"));
    ASSERT_NO_FATAL_FAILURE(type({{"tap", a}}));
    EXPECT_TRUE(desktop::waitUntil([&] { return wayland::fieldText(*field) == QStringLiteral("a"); }, 5000))
        << wayland::fieldText(*field).toStdString();
}

// Which road a text takes follows the focused window: an X program on XWayland is reached by
// the X clipboard and the keystroke, a native Wayland one is not.
TEST_F(WaylandDesktop, TheFocusedWindowIsNativeExactlyWhenNoXWindowHasTheFocus) {
    struct Case {
        const char* backend;
        bool native;
    };
    for (const Case c : {Case{"wayland", true}, Case{"x11", false}, Case{"wayland", true}}) {
        SCOPED_TRACE(c.backend);
        QProcessEnvironment env;
        env.insert(QStringLiteral("GDK_BACKEND"), QString::fromLatin1(c.backend));
        desktop::Helper field(QStringLiteral("/usr/bin/python3"), {QStringLiteral(SORANE_GTK_FIELD)}, env);
        if (!field.started() || field.readReply() != QByteArray("ready")) GTEST_SKIP() << "the GTK 3 field did not start";
        ASSERT_TRUE(wayland::focus(field));
        EXPECT_EQ(field.ask("window") == QByteArray("wayland"), c.native);
        EXPECT_EQ(nativeClipboard_.holdsFocus(), c.native);
    }
}

}  // namespace
}  // namespace sorane

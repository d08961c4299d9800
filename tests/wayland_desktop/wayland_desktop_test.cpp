#include "core/clock.h"
#include "fakes/fake_pasteboard.h"
#include "platform/linux/input_method_fcitx5.h"
#include "platform/linux/paste_xtest.h"
#include "platform/linux/pasteboard_qt.h"
#include "platform/linux/wayland_clipboard.h"
#include "text/text_inserter.h"
#include "wayland_session.h"

#include <QGuiApplication>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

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
    }

    // In a Wayland session the focused window is a native one when XWayland has none focused.
    WaylandClipboard nativeClipboard_{true, [this] { return xPaste_.focusedWindow().window != 0; }};
    XTestPaste xPaste_;
    QtPasteboard pasteboard_;
    testing::FakePasteKeystroke keystroke_;
};

// fcitx5 with its Wayland frontend and our addon, a GTK field as a native Wayland client with
// the input method's GTK module: each text arrives exactly as dictated, exactly once, with no
// keystroke, and neither the X clipboard nor the Wayland clipboard is touched.
TEST_F(WaylandDesktop, TheInputMethodCommitsIntoANativeWaylandFieldExactlyOnce) {
    if (QStandardPaths::findExecutable(QStringLiteral("fcitx5")).isEmpty()) GTEST_SKIP() << "fcitx5 is not installed";
    wayland::Fcitx5 fcitx5;
    ASSERT_TRUE(fcitx5.started());
    Fcitx5InputMethod inputMethod(QDBusConnection::sessionBus());
    ASSERT_TRUE(desktop::waitUntil(
        [&] { return QCoro::waitFor(inputMethod.commit(QStringLiteral("x"))) != CommitAnswer::unavailable; }, 15000))
        << "fcitx5 did not load the addon; see " << Session::instance().logFile().toStdString();

    const QByteArray usersCopy = QStringLiteral("ユーザーのコピー").toUtf8();
    ASSERT_TRUE(wayland::copyOnWayland(usersCopy));
    const long xChanges = pasteboard_.changeCount();

    auto field = wayland::startWaylandField(QStringLiteral("fcitx"));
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
    EXPECT_TRUE(keystroke_.sent.empty());
    EXPECT_EQ(pasteboard_.changeCount(), xChanges);
    EXPECT_EQ(wayland::waylandClipboard(), usersCopy);
}

// A native Wayland window of a program without the input method's module: the X clipboard and
// the paste keystroke would not reach it, and Ctrl+V there would paste the user's old
// clipboard. The text goes on the Wayland clipboard instead, where a Wayland program reads
// exactly it; nothing is typed and the X clipboard is left alone.
TEST_F(WaylandDesktop, ATextTheInputMethodCannotTakeGoesOnTheWaylandClipboard) {
    if (QStandardPaths::findExecutable(QStringLiteral("wl-copy")).isEmpty()) GTEST_SKIP() << "wl-clipboard is not installed";
    if (QStandardPaths::findExecutable(QStringLiteral("fcitx5")).isEmpty()) GTEST_SKIP() << "fcitx5 is not installed";
    EXPECT_TRUE(WaylandClipboard::compositorHasDataControl());
    // Its virtual keyboard is the seat's keyboard, without which no window gets the keyboard focus.
    wayland::Fcitx5 fcitx5;
    ASSERT_TRUE(fcitx5.started());
    auto field = wayland::startWaylandField(QStringLiteral("gtk-im-context-simple"));
    if (!field) GTEST_SKIP() << "the GTK 3 field did not start on Wayland";
    ASSERT_TRUE(wayland::focus(*field));
    ASSERT_TRUE(nativeClipboard_.holdsFocus());

    Fcitx5InputMethod inputMethod(QDBusConnection::sessionBus());
    ASSERT_TRUE(desktop::waitUntil(
        [&] { return QCoro::waitFor(inputMethod.commit(QStringLiteral("x"))) == CommitAnswer::noFocus; }, 15000));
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

// Which road a text takes follows the focused window: an X program on XWayland is reached by
// the X clipboard and the keystroke, a native Wayland one is not.
TEST_F(WaylandDesktop, TheFocusedWindowIsNativeExactlyWhenNoXWindowHasTheFocus) {
    if (QStandardPaths::findExecutable(QStringLiteral("fcitx5")).isEmpty()) GTEST_SKIP() << "fcitx5 is not installed";
    wayland::Fcitx5 fcitx5;  // for the seat's keyboard
    ASSERT_TRUE(fcitx5.started());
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

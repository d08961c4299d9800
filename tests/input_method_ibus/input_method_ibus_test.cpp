/*
 * Drives IBusInputMethod against a real IBus daemon and a GTK field, and checks both the answer it
 * gives and which engine is on afterwards. One IBusSession holds the X server, the bus and the
 * daemon for the whole run. It has to start before the QCoreApplication is built, because it hands
 * its addresses on through environment variables. An IBusDelivery test then opens its own X
 * connection, selects an engine, connects method_ and starts a field with startFocusedField. Keys
 * go in through XTest, and the field's content comes back as replies to text commands. The last
 * test uses no daemon at all.
 */
#include "fakes/input_method_servers.h"
#include "fakes/session_bus.h"
#include "fakes/xvfb_server.h"
#include "paste_desktop/desktop_session.h"
#include "platform/linux/input_method_ibus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

// Xlib defines Bool and Status as macros: after every Qt header.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace sorane {
namespace {

using namespace std::chrono_literals;
using desktop::Helper;

// A desktop of the tests' own: Xvfb, a session bus, and an IBus daemon on an address in the
// same temporary folder, which reads our engine's component from the build tree.
class IBusSession {
public:
    // Built on first use and destroyed at process exit, when the destructor stops the servers. It
    // is shared because the environment start() writes belongs to the whole process.
    static IBusSession& instance() {
        static IBusSession session;
        return session;
    }

    // Before the application, so that its bus connections and the helpers find the servers.
    void start() {
#ifndef SORANE_IBUS_COMPONENTS
        // Without the macro the rest of start() is not compiled: started_ stays false and the
        // IBusDelivery tests skip with this reason.
        return fail("the IBus engine was not built (libibus-1.0-dev is not installed)");
#else
        if (const QString why = testing::IBusDaemon::whyNot(); !why.isEmpty()) return fail(why.toUtf8());
        if (!directory_.isValid()) return fail("no temporary directory");
        if (!xvfb_.start(15000, logFile(), QStringLiteral("800x600x24"))) return fail(xvfb_.error().toUtf8());
        display_ = xvfb_.displayName();
        qputenv("DISPLAY", display_);
        // GTK prefers Wayland when this variable is set, so a field started from a Wayland desktop
        // would open there and not under Xvfb.
        qunsetenv("WAYLAND_DISPLAY");
        qputenv("XDG_SESSION_TYPE", "x11");
        if (!bus_.start(directory_.path(), logFile())) return fail(bus_.error().toUtf8());
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus_.address());

        // Everything the daemon and the engines write goes to our folder.
        const QByteArray home = directory_.path().toLocal8Bit();
        qputenv("HOME", home);
        qputenv("XDG_CONFIG_HOME", home + "/config");
        qputenv("XDG_CACHE_HOME", home + "/cache");
        qputenv("XDG_RUNTIME_DIR", home);
        // Settings then live in each program's memory and neither read nor change the ones stored
        // for the user.
        qputenv("GSETTINGS_BACKEND", "memory");
        qputenv("NO_AT_BRIDGE", "1");
        // GTK 3 picks its input method module from this variable; with another module the field's
        // keys would not pass through our daemon.
        qputenv("GTK_IM_MODULE", "ibus");
        const QString why = daemon_.start(directory_.path(), QStringLiteral(SORANE_IBUS_COMPONENTS), logFile());
        if (!why.isEmpty()) return fail(why.toUtf8());
        // Reached only when every step above succeeded. An earlier return leaves the reason in
        // whyNot_, which turns into a skip and not a failure.
        started_ = true;
#endif
    }

    // The reverse of the starting order: the daemon goes first, while the bus and the display it
    // was started with still exist.
    void stop() {
        daemon_.stop();
        bus_.stop();
        xvfb_.stop();
    }
    ~IBusSession() { stop(); }

    bool ready() const { return started_; }
    const QString& whyNot() const { return whyNot_; }
    const QByteArray& display() const { return display_; }
    const testing::IBusDaemon& daemon() const { return daemon_; }
    QString logFile() const { return directory_.filePath(QStringLiteral("servers.log")); }

private:
    IBusSession() = default;
    // Leaves started_ as it is, so a recorded reason and ready() == false go together.
    void fail(const QByteArray& why) { whyNot_ = QString::fromUtf8(why); }

    // Declared first, hence destroyed last: the servers keep their files and their log in this
    // folder.
    QTemporaryDir directory_;
    testing::XvfbServer xvfb_;
    testing::PrivateSessionBus bus_;
    testing::IBusDaemon daemon_;
    QByteArray display_;
    QString whyNot_;
    bool started_ = false;
};

// Xlib's default handler ends the process on a protocol error. Focusing a window that is not
// viewable yet raises one (BadMatch), and startFocusedField does that while it retries.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// GoogleTest builds a new fixture for each test, so x_, field_ and method_ start fresh, while the
// daemon and the engine selected in it carry over from the test before.
class IBusDelivery : public ::testing::Test {
protected:
    // A skip here leaves out the test body but not TearDown, which therefore has to cope with a
    // null x_ and no field.
    void SetUp() override {
        IBusSession& session = IBusSession::instance();
        if (!session.ready()) GTEST_SKIP() << "no IBus here: " << session.whyNot().toStdString();
        x_ = XOpenDisplay(session.display().constData());
        ASSERT_TRUE(x_) << "cannot open the X display";
        XSetErrorHandler(ignoreErrors);
        // The engine a Japanese user has on, or a keyboard layout where Mozc is not installed.
        for (const char* engine : {"mozc-jp", "xkb:us::eng"}) {
            // The first engine the daemon accepts becomes the one the tests expect to find again.
            // Selecting it in each SetUp also undoes the "composing" engine that another test
            // leaves on.
            if (setEngine(QLatin1String(engine))) {
                userEngine_ = QLatin1String(engine);
                break;
            }
        }
        ASSERT_FALSE(userEngine_.isEmpty());
        // Listening before the user types, as the application does from its start.
        ASSERT_TRUE(QCoro::waitFor(method_.connectToDaemon()));
    }
    void TearDown() override {
        field_.reset();
        if (x_) XCloseDisplay(x_);
    }

    // A GTK 3 field with the IBus module, given the focus: no window manager here does it.
    bool startFocusedField() {
        // The helper prints "ready" once it can take commands; asking before that line is read
        // would mistake it for the first answer.
        field_ = std::make_unique<Helper>(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral(SORANE_GTK_FIELD)});
        if (!field_->started() || field_->readReply() != QByteArray("ready")) return false;
        const auto id = field_->ask("window");
        if (!id) return false;
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            // Retried because the window may not be mapped yet, in which case the request has no
            // effect. Each round gives the field 500 ms to notice the focus, for about 10 s in
            // all.
            XSetInputFocus(x_, id->toULong(), RevertToParent, CurrentTime);
            XSync(x_, False);
            if (field_->ask("await-focus 500") == QByteArray("yes")) break;
        }
        // The field tells the daemon of its focus on its own time.
        return desktop::waitUntil([] { return daemonFocus() != QLatin1String(placeholderContext); }, 5000);
    }

    // The input context the daemon has focused; its own placeholder while no client's has the focus.
    static QString daemonFocus() {
        const QDBusMessage reply = daemon().call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.IBus"), QStringLiteral("/org/freedesktop/IBus"),
            QStringLiteral("org.freedesktop.IBus"), QStringLiteral("CurrentInputContext")));
        return reply.arguments().value(0).value<QDBusObjectPath>().path();
    }
    // daemonFocus() is compared with this path in both directions: another path means a client has
    // the focus, this one that none has.
    static constexpr char placeholderContext[] = "/org/freedesktop/IBus/InputContext_1";

    // A reply repeats the command, then one separator, then the value in base64, which keeps line
    // breaks out of a line protocol. For "text" the value starts at index 5. A lost reply gives
    // "?", so it cannot pass for an empty field.
    QString fieldReply(const QByteArray& command) {
        const auto reply = field_->ask(command);
        return reply ? QString::fromUtf8(QByteArray::fromBase64(reply->mid(command.size() + 1))) : QStringLiteral("?");
    }

    // Sends the plain key without Shift, so only keysyms on the unshifted level arrive as asked.
    // XSync waits for the X server alone; the daemon and the field handle the key later, which is
    // why callers poll.
    void type(KeySym key) {
        const KeyCode code = XKeysymToKeycode(x_, key);
        XTestFakeKeyEvent(x_, code, True, CurrentTime);
        XTestFakeKeyEvent(x_, code, False, CurrentTime);
        XSync(x_, False);
    }

    // A failed command gives "?", which equals no engine name used here, so the comparison fails
    // instead of passing by accident.
    static QString activeEngine() {
        return testing::ibusCommand({QStringLiteral("engine")}).value_or(QStringLiteral("?"));
    }
    static bool setEngine(const QString& name) { return IBusSession::instance().daemon().setEngine(name); }
    // The daemon's own bus, not the private session bus: IBus serves its contexts on an address of
    // its own.
    static QDBusConnection daemon() { return IBusSession::instance().daemon().bus(); }

    Display* x_ = nullptr;
    QString userEngine_;
    std::unique_ptr<Helper> field_;
    // The environment is copied when the fixture is built, after start() has changed it, so it
    // names the private servers.
    IBusInputMethod method_{{.environment = QProcessEnvironment::systemEnvironment(), .timeout = 10s}};
};

TEST_F(IBusDelivery, CommitsEachTextExactlyOnceAndTheUserEngineIsOnAfterwards) {
    ASSERT_TRUE(startFocusedField());
    // The emoji family is three characters outside the 16-bit range joined by two U+200D, 8 UTF-16
    // units in all, and the accent stays a separate code point. QString compares unit by unit, so
    // a split, dropped or normalized character shows up.
    const struct {
        const char* what;
        QString text;
    } cases[] = {
        {"Japanese", QStringLiteral("音声入力で書いた文です。")},
        {"an emoji family", QStringLiteral("👨\u200d👩\u200d👧")},
        {"a combining mark", QStringLiteral("e\u0301")},
        {"a line break", QStringLiteral("一行目\n二行目")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied before each text, so a second copy of a text or a late one from the case before
        // breaks the equality below.
        ASSERT_EQ(field_->ask("clear"), QByteArray("ok"));
        EXPECT_EQ(QCoro::waitFor(method_.commit(c.text)), CommitAnswer::delivered);
        // The answer comes from the input method, the text through the field's own event loop, so
        // it may show a little later.
        EXPECT_TRUE(desktop::waitUntil([&] { return fieldReply("text") == c.text; }, 5000))
            << "the field holds " << fieldReply("text").toStdString();
        EXPECT_EQ(activeEngine(), userEngine_);
    }
    // Nothing arrives late, and the user's engine still takes the keys.
    type(XK_x);
    // The field was not cleared after the last case, so it still holds cases[3]; the typed x has
    // to land right behind it.
    EXPECT_TRUE(desktop::waitUntil([&] { return fieldReply("text") == cases[3].text + QLatin1Char('x'); }, 5000))
        << "the field holds " << fieldReply("text").toStdString();
}

TEST_F(IBusDelivery, APasswordFieldIsRefused) {
    ASSERT_TRUE(startFocusedField());
    ASSERT_EQ(field_->ask("password"), QByteArray("ok"));
    EXPECT_EQ(QCoro::waitFor(method_.commit(QStringLiteral("秘密"))), CommitAnswer::secureField);
    EXPECT_EQ(fieldReply("text"), QString());
    EXPECT_EQ(activeEngine(), userEngine_);
}

// A committed line break would run a terminal's line: lines are left to its guarded paste.
TEST_F(IBusDelivery, LinesForATerminalAreLeftToItsPaste) {
    ASSERT_TRUE(startFocusedField());
    ASSERT_EQ(field_->ask("terminal"), QByteArray("ok"));
    // The same field gives two answers, and only the line break differs. The later check for
    // exactly "ls" also shows that nothing of the refused text got in.
    EXPECT_EQ(QCoro::waitFor(method_.commit(QStringLiteral("ls\nrm"))), CommitAnswer::terminal);
    EXPECT_EQ(QCoro::waitFor(method_.commit(QStringLiteral("ls"))), CommitAnswer::delivered);
    EXPECT_TRUE(desktop::waitUntil([&] { return fieldReply("text") == QStringLiteral("ls"); }, 5000))
        << "the field holds " << fieldReply("text").toStdString();
    EXPECT_EQ(activeEngine(), userEngine_);
}

TEST_F(IBusDelivery, WithoutAFocusedFieldNothingIsCommitted) {
    ASSERT_TRUE(startFocusedField());
    // PointerRoot takes the focus from the field without giving it to another window.
    XSetInputFocus(x_, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(x_, False);
    ASSERT_TRUE(desktop::waitUntil([&] { return field_->ask("focused") == QByteArray("no"); }, 5000));
    // The field and the daemon learn of the lost focus separately; committing before both have
    // would test a moment in between.
    ASSERT_TRUE(desktop::waitUntil([] { return daemonFocus() == QLatin1String(placeholderContext); }, 5000));
    EXPECT_EQ(QCoro::waitFor(method_.commit(QStringLiteral("どこへ"))), CommitAnswer::noFocus);
    EXPECT_EQ(fieldReply("text"), QString());
    EXPECT_EQ(activeEngine(), userEngine_);
}

TEST_F(IBusDelivery, TheUserUnconfirmedEntryIsLeftAlone) {
    // Ready before setEngine asks for "composing" by name. As a local it is destroyed before
    // TearDown ends the field.
    Helper engine(QStringLiteral("/usr/bin/python3"), {QStringLiteral(SORANE_COMPOSING_ENGINE)});
    ASSERT_TRUE(engine.started() && engine.readReply() == QByteArray("ready"));
    ASSERT_TRUE(startFocusedField());
    ASSERT_TRUE(setEngine(QStringLiteral("composing")));
    type(XK_a);
    type(XK_a);
    // The two typed keys must show as unconfirmed text first, otherwise the commit below would
    // meet an ordinary empty field.
    ASSERT_TRUE(desktop::waitUntil([&] { return fieldReply("preedit") == QStringLiteral("みみ"); }, 5000));

    EXPECT_EQ(QCoro::waitFor(method_.commit(QStringLiteral("割り込み"))), CommitAnswer::composing);
    // The engine that holds the entry must stay on: switching away could confirm or drop what the
    // user is composing.
    EXPECT_EQ(activeEngine(), QStringLiteral("composing"));
    EXPECT_EQ(fieldReply("preedit"), QStringLiteral("みみ"));
    // Confirmed by the user, the entry arrives as it was, with nothing of ours in it.
    type(XK_Return);
    EXPECT_TRUE(desktop::waitUntil([&] { return fieldReply("text") == QStringLiteral("みみ"); }, 5000))
        << "the field holds " << fieldReply("text").toStdString();

    // Confirmed, the field takes a dictated text again.
    EXPECT_EQ(QCoro::waitFor(method_.commit(QStringLiteral("続き"))), CommitAnswer::delivered);
    EXPECT_TRUE(desktop::waitUntil([&] { return fieldReply("text") == QStringLiteral("みみ続き"); }, 5000));
}

// A plain TEST without the fixture, so it also runs where the daemon cannot.
TEST(IBusWithoutDaemon, IsUnavailable) {
    QTemporaryDir empty;
    QProcessEnvironment environment;
    // The environment starts out empty and names only a socket that does not exist in a new
    // folder, so no daemon of the user's can be found through it.
    environment.insert(QStringLiteral("IBUS_ADDRESS"), QStringLiteral("unix:path=%1/none").arg(empty.path()));
    IBusInputMethod method({.environment = environment, .timeout = 2s});
    EXPECT_EQ(QCoro::waitFor(method.commit(QStringLiteral("テキスト"))), CommitAnswer::unavailable);
}

}  // namespace
}  // namespace sorane

// Listing the tests runs none of them, so no server is started for it; the flags must be parsed
// before this call. QCoreApplication keeps the reference to argc, which therefore has to outlive
// it.
QCoreApplication* soraneCreateApplication(int& argc, char** argv) {
    if (!GTEST_FLAG_GET(list_tests)) sorane::IBusSession::instance().start();
    return new QCoreApplication(argc, argv);
}

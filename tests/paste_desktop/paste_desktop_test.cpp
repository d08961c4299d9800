#include "core/clock.h"
#include "desktop_session.h"
#include "fakes/fake_pasteboard.h"
#include "fakes/input_method_servers.h"
#include "fakes/virtual_clock.h"
#include "platform/linux/accessibility_atspi.h"
#include "platform/linux/paste_xtest.h"
#include "platform/linux/input_method_fcitx5.h"
#include "platform/linux/pasteboard_qt.h"
#include "platform/linux/selection_reader.h"
#include "text/text_inserter.h"

#include <QBuffer>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QClipboard>
#include <QDir>
#include <QProcess>
#include <QImage>
#include <QGuiApplication>
#include <QMimeData>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <future>
#include <map>
#include <set>

#include <signal.h>

// Xlib defines Bool and Status as macros: after every Qt header.
#include "fakes/x_selection_owner.h"
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

// A D-Bus input method client's description of itself: (key, value) pairs.
struct StringPair {
    QString key, value;
};
Q_DECLARE_METATYPE(StringPair)
QDBusArgument& operator<<(QDBusArgument& out, const StringPair& pair) {
    out.beginStructure();
    out << pair.key << pair.value;
    out.endStructure();
    return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, StringPair& pair) {
    in.beginStructure();
    in >> pair.key >> pair.value;
    in.endStructure();
    return in;
}

namespace sorane {
namespace {

using namespace std::chrono_literals;
using desktop::Helper;
using desktop::Session;

enum class Toolkit { qt, gtk };
const char* nameOf(Toolkit t) { return t == Toolkit::qt ? "Qt" : "GTK 3"; }

const QString dictated = QStringLiteral("東京で😀漢字を書く");  // 10 UTF-16 units, 9 code points

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

std::map<QString, QByteArray> parseClipboard(const std::optional<QByteArray>& reply) {
    std::map<QString, QByteArray> out;
    if (!reply || !reply->startsWith("clip")) return out;
    for (const QByteArray& pair : reply->mid(4).trimmed().split(' ')) {
        if (pair.isEmpty()) continue;
        const qsizetype eq = pair.indexOf('=');
        out[QString::fromUtf8(QByteArray::fromBase64(pair.left(eq)))] = QByteArray::fromBase64(pair.mid(eq + 1));
    }
    return out;
}

// The selection protocol's own targets, which a reader through the X server sees beside the content,
// and the X resources of the owner (a pixmap of its own), which no other client can hand on.
bool isProtocolTarget(const QString& type) {
    return QStringList{QStringLiteral("TARGETS"), QStringLiteral("MULTIPLE"), QStringLiteral("TIMESTAMP"),
                       QStringLiteral("SAVE_TARGETS"), QStringLiteral("BITMAP"), QStringLiteral("PIXMAP")}
        .contains(type);
}

// What another client reads from a selection through the X server: the targets offered, and the
// bytes of each that holds data.
struct ServerRead {
    std::set<std::string> targets;
    std::map<QByteArray, QByteArray> bytes;
};
std::optional<ServerRead> readThroughServer(const QByteArray& selection) {
    // On a thread of its own: the owner may be this very process, answering on the main thread.
    auto reading = std::async(std::launch::async, [selection]() -> std::optional<ServerRead> {
        XSelectionReader reader(Session::instance().display());
        const auto targets = reader.targets(selection, QDeadlineTimer(10000));
        if (!targets) return std::nullopt;
        ServerRead read;
        for (const QByteArray& target : *targets) {
            read.targets.insert(target.toStdString());
            if (target == "TARGETS" || target == "MULTIPLE" || target == "SAVE_TARGETS") continue;
            if (auto bytes = reader.read(selection, target, QDeadlineTimer(10000))) read.bytes[target] = *bytes;
        }
        return read;
    });
    desktop::waitUntil([&] { return reading.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60000);
    return reading.get();
}

class PasteDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        Session& session = Session::instance();
        if (!session.xReady() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            GTEST_SKIP() << "no X server for the desktop tests: " << session.whyNot().toStdString();
        if (!session.accessibilityReady())
            GTEST_SKIP() << "no accessibility bus: " << session.whyNot().toStdString();
        x_ = XOpenDisplay(session.display().constData());
        if (!x_) GTEST_SKIP() << "cannot open the X display " << session.display().toStdString();
        XSetErrorHandler(ignoreErrors);
        accessibility_.promptForTrust();
    }
    void TearDown() override {
        if (x_) XCloseDisplay(x_);
    }

    // A clipboard client that is also a Qt text field; ready once its window is up.
    std::unique_ptr<Helper> startQt(const QProcessEnvironment& env = {}, const QStringList& arguments = {}) {
        auto helper = std::make_unique<Helper>(QStringLiteral(SORANE_QT_FIELD), arguments, env);
        if (!helper->started() || helper->readReply() != QByteArray("ready")) return nullptr;
        return helper;
    }
    std::unique_ptr<Helper> startGtk() {
        auto helper = std::make_unique<Helper>(QStringLiteral("/usr/bin/python3"),
                                               QStringList{QStringLiteral(SORANE_GTK_FIELD)});
        if (!helper->started() || helper->readReply() != QByteArray("ready")) return nullptr;
        return helper;
    }

    // Without a window manager nobody gives a new window the focus: we do, and the field tells
    // when the focus event reached it.
    bool focus(Helper& field) {
        const auto id = field.ask("window");
        if (!id) return false;
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            XSetInputFocus(x_, id->toULong(), RevertToParent, CurrentTime);
            XSync(x_, False);
            if (field.ask("await-focus 500") == QByteArray("yes")) return true;
        }
        return false;
    }

    // Another client takes the clipboard, and this process has seen it do so. Until Qt has read that
    // client's change notice its X time is older than the new owner's, and the server ignores our write.
    bool giveClipboardTo(Helper& client) {
        const auto before = pasteboard_.changeCount();
        if (client.ask("own") != QByteArray("ok")) return false;
        return desktop::waitForClipboardChange([&] { return pasteboard_.changeCount() != before; });
    }

    QString fieldText(Helper& field) {
        const auto reply = field.ask("text");
        return reply ? QString::fromUtf8(QByteArray::fromBase64(reply->mid(5))) : QString();
    }

    // The first focused element that the accessibility layer reports, after the focus events arrived.
    ElementHandle focusedElement() {
        ElementHandle element;
        desktop::waitUntil([&] { return bool(element = accessibility_.focusedElement()); }, 5000);
        return element;
    }

    Display* x_ = nullptr;
    QtPasteboard pasteboard_;
    XTestPaste paste_{Session::instance().display()};
    AtspiAccessibility accessibility_{Session::instance().display()};
    TextInserter inserter_{pasteboard_, [this] { return accessibility_.isTrusted(); }, paste_, 500ms};
    // What comes back is checked here, not how soon: a loaded machine may be slow to answer.
    int limits_ = (inserter_.setSaveLimits(5s, 5s), 0);
};

TEST_F(PasteDesktop, PastesJapaneseIntoEachToolkitReadsItBackAndRestoresTheClipboard) {
    for (Toolkit toolkit : {Toolkit::qt, Toolkit::gtk}) {
        SCOPED_TRACE(nameOf(toolkit));
        auto clipboardClient = startQt();
        ASSERT_TRUE(clipboardClient) << "the Qt field did not start";
        std::unique_ptr<Helper> gtk;
        if (toolkit == Toolkit::gtk) {
            gtk = startGtk();
            if (!gtk) GTEST_SKIP() << "the GTK 3 field did not start (python3-gi, gir1.2-gtk-3.0)";
        }
        Helper& field = gtk ? *gtk : *clipboardClient;
        ASSERT_TRUE(focus(field));
        ASSERT_TRUE(giveClipboardTo(*clipboardClient));
        const auto before = parseClipboard(clipboardClient->ask("read"));
        ASSERT_TRUE(before.count(QStringLiteral("image/png")) && before.count(QStringLiteral("text/html")));

        ASSERT_TRUE(accessibility_.isTrusted());
        EXPECT_EQ(QCoro::waitFor(inserter_.insert(dictated)), InsertResult::pasted);

        EXPECT_EQ(fieldText(field), dictated);
        const ElementHandle element = focusedElement();
        ASSERT_TRUE(element);
        EXPECT_EQ(accessibility_.text(element), dictated);
        EXPECT_EQ(accessibility_.selectedLocationUtf16(element), dictated.size());

        // Read by another client through the X server: every type of the previous owner is back.
        const auto after = parseClipboard(clipboardClient->ask("read"));
        for (const auto& [type, bytes] : before) {
            SCOPED_TRACE(type.toStdString());
            ASSERT_TRUE(after.count(type));
            EXPECT_EQ(after.at(type), bytes);
        }
        EXPECT_FALSE(after.count(QtPasteboard::passwordManagerHintType));
    }
}

TEST_F(PasteDesktop, ACopyByAnotherClientDuringTheWaitIsKept) {
    auto field = startQt();
    auto other = startQt();
    ASSERT_TRUE(field && other) << "the Qt field did not start";
    ASSERT_TRUE(focus(*field));
    ASSERT_TRUE(giveClipboardTo(*other));

    auto task = inserter_.insert(dictated);
    // Copy only once the paste has landed, and still within the wait.
    ASSERT_EQ(field->ask("await-text " + dictated.toUtf8().toBase64()), "text " + dictated.toUtf8().toBase64());
    const QString copied = QStringLiteral("あとからのコピー");
    ASSERT_EQ(other->ask("copy " + copied.toUtf8().toBase64()), QByteArray("ok"));
    EXPECT_EQ(QCoro::waitFor(std::move(task)), InsertResult::pasted);

    EXPECT_EQ(fieldText(*field), dictated);
    const auto now = parseClipboard(field->ask("read"));
    ASSERT_TRUE(now.count(QStringLiteral("text/plain")));
    EXPECT_EQ(QString::fromUtf8(now.at(QStringLiteral("text/plain"))), copied);
}

TEST_F(PasteDesktop, TheTargetSeesExactlyThePasteChord) {
    struct Case {
        const char* name;
        QString resourceName;        // the window's WM_CLASS instance name
        std::vector<KeyCode> held;   // held in XTest when the paste starts
        QByteArray chord;
        InsertResult result;         // a line edit takes no paste from Control+Shift+V
    };
    // 133 Super_L, 64 Alt_L, 105 Control_R on the evdev keymap.
    const std::vector<Case> cases = {
        {"an ordinary window", QStringLiteral("paste_qt_field"), {}, "Ctrl+V", InsertResult::pasted},
        {"a terminal", QStringLiteral("lxterminal"), {}, "Ctrl+Shift+V", InsertResult::copiedOnly},
        {"a terminal of the xterm family", QStringLiteral("xterm"), {}, "Shift+Ins", InsertResult::pasted},
        {"modifiers held by the user are let go first", QStringLiteral("paste_qt_field"), {133, 64, 105}, "Ctrl+V",
         InsertResult::pasted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment env;
        env.insert(QStringLiteral("RESOURCE_NAME"), c.resourceName);
        auto field = startQt(env);
        ASSERT_TRUE(field) << "the Qt field did not start";
        ASSERT_TRUE(focus(*field));
        for (KeyCode code : c.held) XTestFakeKeyEvent(x_, code, True, CurrentTime);
        XSync(x_, False);
        EXPECT_EQ(QCoro::waitFor(inserter_.insert(dictated)), c.result);
        EXPECT_EQ(field->ask("chords").value_or("").toStdString(), ("chords " + c.chord).toStdString());
        char keys[32] = {};
        XQueryKeymap(x_, keys);
        for (KeyCode code : c.held) EXPECT_FALSE(keys[code / 8] & (1 << (code % 8))) << int(code);
    }
}

TEST_F(PasteDesktop, TrustFollowsTheAccessibilitySwitchAndUntrustedOnlyCopies) {
    QDBusMessage set = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Set"));
    set << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(false));
    QDBusConnection::sessionBus().call(set);
    EXPECT_FALSE(accessibility_.isTrusted());

    auto field = startQt();
    ASSERT_TRUE(field) << "the Qt field did not start";
    ASSERT_TRUE(focus(*field));
    ASSERT_TRUE(giveClipboardTo(*field));
    EXPECT_EQ(QCoro::waitFor(inserter_.insert(dictated)), InsertResult::copiedOnly);
    const auto now = parseClipboard(field->ask("read"));
    EXPECT_EQ(QString::fromUtf8(now.count(QStringLiteral("text/plain")) ? now.at(QStringLiteral("text/plain")) : ""),
              dictated);
    EXPECT_FALSE(now.count(QStringLiteral("image/png")));
    EXPECT_FALSE(now.count(Pasteboard::transientType));
    EXPECT_EQ(fieldText(*field), QString());  // no keystroke was sent

    accessibility_.promptForTrust();
    EXPECT_TRUE(accessibility_.isTrusted());
}

TEST_F(PasteDesktop, PasswordFieldsElementsWithoutTextAndGoneWindowsReadAsFailures) {
    for (Toolkit toolkit : {Toolkit::qt, Toolkit::gtk}) {
        SCOPED_TRACE(nameOf(toolkit));
        auto field = toolkit == Toolkit::qt ? startQt() : startGtk();
        if (!field && toolkit == Toolkit::gtk) GTEST_SKIP() << "the GTK 3 field did not start";
        ASSERT_TRUE(field);
        ASSERT_EQ(field->ask("password"), QByteArray("ok"));
        ASSERT_TRUE(focus(*field));
        const ElementHandle element = focusedElement();
        ASSERT_TRUE(element);
        EXPECT_EQ(accessibility_.text(element), std::nullopt);
        EXPECT_EQ(accessibility_.selectedLocationUtf16(element), std::nullopt);
    }

    auto field = startQt();
    ASSERT_TRUE(field);
    ASSERT_TRUE(focus(*field));
    const ElementHandle element = focusedElement();
    ASSERT_TRUE(element);
    EXPECT_EQ(accessibility_.text(element), QString());
    EXPECT_EQ(accessibility_.selectedLocationUtf16(element), 0);

    ASSERT_EQ(field->ask("button"), QByteArray("ok"));
    // The field reads as empty text, the button as no text at all once the focus event is in.
    ElementHandle button;
    desktop::waitUntil([&] { return (button = accessibility_.focusedElement()) && !accessibility_.text(button); }, 5000);
    ASSERT_TRUE(button);
    EXPECT_EQ(accessibility_.text(button), std::nullopt);
    EXPECT_EQ(accessibility_.selectedLocationUtf16(button), std::nullopt);

    field->stop();
    EXPECT_EQ(accessibility_.text(element), std::nullopt);
    EXPECT_EQ(accessibility_.selectedLocationUtf16(element), std::nullopt);
}

// Qt says that every widget whose focus proxy has the focus is focused, and so is the current tab
// of a hidden tab bar: a text editor's panes around its view, and the viewport inside its text
// area. The field is the focused element, also at the first look, before any focus event has
// reached us.
TEST_F(PasteDesktop, AFieldBehindPanesThatPassOnTheirFocusIsTheFocusedElement) {
    auto field = startQt({}, {QStringLiteral("--behind-proxies")});
    ASSERT_TRUE(field);
    ASSERT_TRUE(focus(*field));
    const QString text = QStringLiteral("議事録");
    ASSERT_EQ(field->ask("select " + text.toUtf8().toBase64() + " 3 3"), QByteArray("ok"));
    // The focus settled before this first look.
    ElementHandle element;
    std::optional<QString> read;
    desktop::waitUntil(
        [&] { return (element = accessibility_.focusedElement()) && (read = accessibility_.text(element)) == text; }, 5000);
    EXPECT_EQ(read, text);
    EXPECT_EQ(element ? accessibility_.selectedLocationUtf16(element) : std::nullopt, 3);
}

// Right after a paste over a selection, or whenever the user has selected, the caret the watcher
// keeps is where the selection starts, whichever way it was made.
TEST_F(PasteDesktop, AFieldWithASelectionReadsTheSelectionsStartAsTheCaret) {
    const QString text = QStringLiteral("東京😀漢字を書く");  // 漢 is code point 3, UTF-16 unit 4
    struct Case {
        Toolkit toolkit;
        int anchor, cursor;  // in the toolkit's own units: UTF-16 for Qt, code points for GTK
        const char* name;
    };
    const std::vector<Case> cases = {
        {Toolkit::qt, 4, 6, "Qt, selected forwards"},
        {Toolkit::qt, 6, 4, "Qt, selected backwards"},
        {Toolkit::gtk, 3, 5, "GTK 3, selected forwards"},
        {Toolkit::gtk, 5, 3, "GTK 3, selected backwards"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto field = c.toolkit == Toolkit::qt ? startQt() : startGtk();
        if (!field && c.toolkit == Toolkit::gtk) GTEST_SKIP() << "the GTK 3 field did not start";
        ASSERT_TRUE(field);
        ASSERT_TRUE(focus(*field));
        ASSERT_EQ(field->ask("select " + text.toUtf8().toBase64() + ' ' + QByteArray::number(c.anchor) + ' ' +
                             QByteArray::number(c.cursor)),
                  QByteArray("ok"));
        std::optional<qsizetype> caret;
        desktop::waitUntil(
            [&] {
                const ElementHandle element = accessibility_.focusedElement();
                return element && accessibility_.text(element) == text &&
                       (caret = accessibility_.selectedLocationUtf16(element)) == 4;
            },
            5000);
        EXPECT_EQ(caret, 4);
    }
}

// A target busy around the keystroke reads the clipboard late: it must get the dictated text, not
// the user's previous clipboard (which may be a password), and that clipboard comes back after.
TEST_F(PasteDesktop, ABusyTargetGetsTheDictatedTextAndTheOldClipboardComesBackAfterwards) {
    auto field = startQt();
    auto owner = startQt();
    ASSERT_TRUE(field && owner) << "the Qt field did not start";
    ASSERT_TRUE(focus(*field));
    ASSERT_TRUE(giveClipboardTo(*owner));
    const auto before = parseClipboard(owner->ask("read"));
    ASSERT_FALSE(before.empty());

    const auto pid = pid_t(field->pid());
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    QTimer::singleShot(800, [pid] { ::kill(pid, SIGCONT); });
    EXPECT_EQ(QCoro::waitFor(inserter_.insert(dictated)), InsertResult::pasted);
    ::kill(pid, SIGCONT);

    EXPECT_EQ(fieldText(*field), dictated);
    const auto after = parseClipboard(owner->ask("read"));
    for (const auto& [type, bytes] : before) {
        SCOPED_TRACE(type.toStdString());
        ASSERT_TRUE(after.count(type));
        EXPECT_EQ(after.at(type), bytes);
    }
}

// Clipboard managers and input methods read every new clipboard. Such a read is not the target's
// paste: with the target stopped, the text must stay on the clipboard, never be reported pasted
// with the user's old clipboard put back under the target's late paste.
TEST_F(PasteDesktop, AReadByAnotherProgramIsNotTheTargetsPaste) {
    auto field = startQt();
    auto manager = startQt();
    ASSERT_TRUE(field && manager) << "the Qt field did not start";
    ASSERT_TRUE(focus(*field));
    ASSERT_TRUE(giveClipboardTo(*manager));

    const auto pid = pid_t(field->pid());
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    const long before = pasteboard_.changeCount();
    auto task = inserter_.insert(dictated);
    ASSERT_TRUE(desktop::waitForClipboardChange([&] { return pasteboard_.changeCount() != before; }));
    const auto seen = parseClipboard(manager->ask("read"));
    ASSERT_TRUE(seen.count(QStringLiteral("text/plain")));
    EXPECT_EQ(QString::fromUtf8(seen.at(QStringLiteral("text/plain"))), dictated);
    EXPECT_EQ(QCoro::waitFor(std::move(task)), InsertResult::copiedOnly);
    ::kill(pid, SIGCONT);
    EXPECT_EQ(field->ask("await-text " + dictated.toUtf8().toBase64()), "text " + dictated.toUtf8().toBase64());
}

// The user's fcitx5 with our addon, on the test's own bus: the text goes into the focused field
// through the input method, exactly once, and the clipboard is not touched.
TEST_F(PasteDesktop, TheInputMethodCommitsIntoTheFocusedFieldOnly) {
    if (const QString why = testing::Fcitx5Server::whyNot(QStringLiteral(SORANE_FCITX5_ADDON_DIR)); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    testing::Fcitx5Server fcitx5({.home = Session::instance().path() + QStringLiteral("/fcitx5-home"),
                                  .logFile = Session::instance().logFile(),
                                  .dataDir = QStringLiteral(SORANE_FCITX5_DATA_DIR),
                                  .addonDir = QStringLiteral(SORANE_FCITX5_ADDON_DIR),
                                  .addons = {QStringLiteral("dbus"), QStringLiteral("dbusfrontend"),
                                             QStringLiteral("sorane"), QStringLiteral("keyboard")}});
    ASSERT_TRUE(fcitx5.started());
    Fcitx5InputMethod inputMethod(QDBusConnection::sessionBus());
    // Until the addon is up the call is unavailable; with no field of the input method focused, noFocus.
    ASSERT_TRUE(desktop::waitUntil([&] { return QCoro::waitFor(inputMethod.commit(QStringLiteral("x"))) != CommitAnswer::unavailable; }, 15000))
        << "fcitx5 did not load the addon; see " << Session::instance().logFile().toStdString();
    EXPECT_EQ(QCoro::waitFor(inputMethod.commit(QStringLiteral("x"))), CommitAnswer::noFocus);

    QProcessEnvironment gtkEnv;
    gtkEnv.insert(QStringLiteral("GTK_IM_MODULE"), QStringLiteral("fcitx"));
    auto field = std::make_unique<Helper>(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral(SORANE_GTK_FIELD)}, gtkEnv);
    if (!field->started() || field->readReply() != QByteArray("ready")) GTEST_SKIP() << "the GTK 3 field did not start";
    ASSERT_TRUE(focus(*field));

    const QString text = QStringLiteral("日本語の文👨‍👩‍👧 cafe\u0301\n二行目");
    const long changes = pasteboard_.changeCount();
    TextInserter inserter{pasteboard_, [] { return true; }, paste_, 500ms, SystemClock::shared(), nullptr, &inputMethod};
    // The input context takes the focus shortly after the window does.
    ASSERT_TRUE(desktop::waitUntil([&] { return QCoro::waitFor(inputMethod.commit(QString())) == CommitAnswer::delivered; }, 10000));
    EXPECT_EQ(QCoro::waitFor(inserter.insert(text)), InsertResult::committed);
    // A single-line field takes the line break as the end of the entry; everything before it arrives once.
    ASSERT_TRUE(desktop::waitUntil([&] { return !fieldText(*field).isEmpty(); }, 5000));
    const QString got = fieldText(*field);
    EXPECT_TRUE(got == text || got == QStringLiteral("日本語の文👨‍👩‍👧 cafe\u0301二行目") ||
                got == QStringLiteral("日本語の文👨‍👩‍👧 cafe\u0301 二行目"))
        << got.toStdString();
    EXPECT_EQ(got.count(QStringLiteral("日本語")), 1);
    EXPECT_EQ(pasteboard_.changeCount(), changes);

    // A terminal's input context says so (this fcitx5's GTK module does not pass GTK's terminal
    // purpose on, so the test is that client): a line is committed, lines are left to its paste.
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        qDBusRegisterMetaType<StringPair>();
        qDBusRegisterMetaType<QList<StringPair>>();
        QDBusMessage create = QDBusMessage::createMethodCall(QStringLiteral("org.fcitx.Fcitx5"),
                                                             QStringLiteral("/org/freedesktop/portal/inputmethod"),
                                                             QStringLiteral("org.fcitx.Fcitx.InputMethod1"),
                                                             QStringLiteral("CreateInputContext"));
        create << QVariant::fromValue(QList<StringPair>{{QStringLiteral("program"), QStringLiteral("a-terminal")}});
        const QDBusMessage made = bus.call(create);
        ASSERT_EQ(made.type(), QDBusMessage::ReplyMessage) << made.errorMessage().toStdString();
        const QString path = made.arguments().value(0).value<QDBusObjectPath>().path();
        auto call = [&](const QString& method, const QVariantList& arguments = {}) {
            QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.fcitx.Fcitx5"), path,
                                                            QStringLiteral("org.fcitx.Fcitx.InputContext1"), method);
            m.setArguments(arguments);
            return bus.call(m).type() == QDBusMessage::ReplyMessage;
        };
        constexpr qulonglong terminalCapability = 1ull << 32;
        ASSERT_TRUE(call(QStringLiteral("SetCapability"), {QVariant::fromValue(terminalCapability)}));
        ASSERT_TRUE(call(QStringLiteral("FocusIn")));
        EXPECT_TRUE(desktop::waitUntil([&] { return QCoro::waitFor(inputMethod.commit(QStringLiteral("ls\nrm"))) == CommitAnswer::terminal; }, 5000));
        EXPECT_EQ(QCoro::waitFor(inputMethod.commit(QStringLiteral("ls"))), CommitAnswer::delivered);
        call(QStringLiteral("DestroyIC"));
    }
    ASSERT_TRUE(focus(*field));

    ASSERT_EQ(field->ask("password"), QByteArray("ok"));
    EXPECT_TRUE(desktop::waitUntil([&] { return QCoro::waitFor(inputMethod.commit(QStringLiteral("秘密"))) == CommitAnswer::secureField; }, 5000));
}

// An image program offers one image in every form it can write. One form is kept, and the
// others come back made from it, as the program made them.
TEST_F(PasteDesktop, AnImageInManyFormsComesBackInEveryForm) {
    auto field = startQt();
    auto owner = startQt();
    ASSERT_TRUE(field && owner) << "the Qt field did not start";
    ASSERT_TRUE(focus(*field));
    const long count = pasteboard_.changeCount();
    ASSERT_EQ(owner->ask("own-image 64 48"), QByteArray("ok"));
    ASSERT_TRUE(desktop::waitForClipboardChange([&] { return pasteboard_.changeCount() != count; }));
    // Read by another client: the forms exist only as the X server's targets. That client lists the
    // previous owner's until it has heard of the change.
    std::map<QString, QByteArray> before;
    ASSERT_TRUE(desktop::waitUntil(
        [&] {
            before = parseClipboard(field->ask("read"));
            return before.count(QStringLiteral("image/png")) && before.count(QStringLiteral("image/bmp"));
        },
        5000));

    EXPECT_EQ(QCoro::waitFor(inserter_.insert(dictated)), InsertResult::pasted);
    EXPECT_EQ(fieldText(*field), dictated);

    std::map<QString, QByteArray> after;
    desktop::waitUntil(
        [&] {
            after = parseClipboard(field->ask("read"));
            return after.count(QStringLiteral("image/png")) > 0;
        },
        5000);
    for (const auto& [type, bytes] : before) {
        SCOPED_TRACE(type.toStdString());
        if (isProtocolTarget(type)) continue;
        ASSERT_TRUE(after.count(type));
        if (type == QLatin1String("image/jpeg") || type == QLatin1String("image/jpg"))
            EXPECT_EQ(QImage::fromData(after.at(type)).size(), QSize(64, 48));  // lossy: made again, not equal
        else
            EXPECT_EQ(after.at(type), bytes);
    }
}

// The user's clipboard comes back exactly as its owner offered it: no target more or less beside
// the protocol's TARGETS, MULTIPLE and TIMESTAMP, each with the owner's bytes, large ones too;
// and so again after a second paste saved what the first one restored.
TEST_F(PasteDesktop, TheClipboardComesBackWithExactlyItsOwnTargetsAndBytes) {
    const QByteArray japanese = QStringLiteral("前のクリップボード").toUtf8();
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    QByteArray html(600 * 1024, Qt::Uninitialized);  // more than one piece, either way
    for (qsizetype i = 0; i < html.size(); ++i) html[i] = static_cast<char>('a' + i % 23);
    struct Case {
        const char* name;
        testing::XSelectionOwner::Targets targets;
    };
    const std::vector<Case> cases = {
        {"Japanese text under two names only", {{"UTF8_STRING", japanese}, {"text/plain;charset=utf-8", japanese}}},
        {"an image alone", {{"image/png", png}}},
        {"large rich text, and Latin-1 text", {{"text/html", html}, {"STRING", "caf\xe9"}, {"UTF8_STRING", "caf\xc3\xa9"}}},
    };
    auto field = startQt();
    ASSERT_TRUE(field) << "the Qt field did not start";
    ASSERT_TRUE(focus(*field));
    int pastes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const long count = pasteboard_.changeCount();
        testing::XSelectionOwner owner(Session::instance().display(), "CLIPBOARD", c.targets, 64 * 1024);
        ASSERT_TRUE(owner.owns());
        ASSERT_TRUE(desktop::waitForClipboardChange([&] { return pasteboard_.changeCount() != count; }));
        std::set<std::string> expected{"TARGETS", "MULTIPLE", "TIMESTAMP"};
        for (const auto& [target, bytes] : c.targets) expected.insert(target.toStdString());
        for (const char* round : {"first paste", "second paste"}) {
            SCOPED_TRACE(round);
            ASSERT_EQ(QCoro::waitFor(inserter_.insert(dictated)), InsertResult::pasted);
            ++pastes;
            const auto after = readThroughServer("CLIPBOARD");
            ASSERT_TRUE(after);
            EXPECT_EQ(after->targets, expected);
            for (const auto& [target, bytes] : c.targets) {
                SCOPED_TRACE(target.toStdString());
                ASSERT_TRUE(after->bytes.count(target));
                EXPECT_EQ(after->bytes.at(target).size(), bytes.size());
                EXPECT_TRUE(after->bytes.at(target) == bytes);
            }
            EXPECT_EQ(after->bytes.count("TIMESTAMP") ? after->bytes.at("TIMESTAMP").size() : 0, 4);
        }
    }
    EXPECT_EQ(fieldText(*field), dictated.repeated(pastes));
}

// A terminal of the xterm family pastes the primary selection: it comes back exactly too.
TEST_F(PasteDesktop, ThePrimarySelectionComesBackWithExactlyItsOwnTargetsAndBytes) {
    QProcessEnvironment env;
    env.insert(QStringLiteral("RESOURCE_NAME"), QStringLiteral("xterm"));
    auto field = startQt(env);
    ASSERT_TRUE(field) << "the Qt field did not start";
    ASSERT_TRUE(focus(*field));
    QtPasteboard primary(QtPasteboard::Selection::primary);
    TextInserter inserter(pasteboard_, [] { return true; }, paste_, 500ms, SystemClock::shared(), &primary);
    inserter.setSaveLimits(5s, 5s);
    const QByteArray selected = QStringLiteral("選んだ文").toUtf8();
    const long count = primary.changeCount();
    testing::XSelectionOwner owner(Session::instance().display(), "PRIMARY",
                                   {{"UTF8_STRING", selected}, {"COMPOUND_TEXT", QByteArray("\x1b%G") + selected}});
    ASSERT_TRUE(owner.owns());
    ASSERT_TRUE(desktop::waitForClipboardChange([&] { return primary.changeCount() != count; }));

    EXPECT_EQ(QCoro::waitFor(inserter.insert(dictated)), InsertResult::pasted);
    auto after = readThroughServer("PRIMARY");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->targets, (std::set<std::string>{"TARGETS", "MULTIPLE", "TIMESTAMP", "UTF8_STRING", "COMPOUND_TEXT"}));
    EXPECT_EQ(after->bytes["UTF8_STRING"], selected);
    EXPECT_EQ(after->bytes["COMPOUND_TEXT"], QByteArray("\x1b%G") + selected);
}

// While the dictated text is on the clipboard, managers are told to keep it out of their history.
TEST_F(PasteDesktop, TheDictatedTextCarriesTheMarkersManagersHonour) {
    testing::FakePasteKeystroke keystroke;
    std::future<std::optional<ServerRead>> reading;
    keystroke.onSend = [&] {
        reading = std::async(std::launch::async, [] {
            XSelectionReader reader(Session::instance().display());
            const auto targets = reader.targets("CLIPBOARD", QDeadlineTimer(10000));
            if (!targets) return std::optional<ServerRead>();
            ServerRead read;
            for (const QByteArray& target : *targets) read.targets.insert(target.toStdString());
            for (const QByteArray& target : {QtPasteboard::passwordManagerHintType.toLatin1(),
                                             Pasteboard::transientType.toLatin1(), QByteArray("UTF8_STRING")})
                if (auto bytes = reader.read("CLIPBOARD", target, QDeadlineTimer(10000))) read.bytes[target] = *bytes;
            return std::optional(read);
        });
    };
    // Long enough a wait for the reads above to find the text still there.
    TextInserter inserter(pasteboard_, [] { return true; }, keystroke, 2s);
    EXPECT_EQ(QCoro::waitFor(inserter.insert(dictated)), InsertResult::pasted);
    ASSERT_TRUE(reading.valid());
    auto read = reading.get();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->bytes[QtPasteboard::passwordManagerHintType.toLatin1()], QByteArray("secret"));
    EXPECT_TRUE(read->targets.count(Pasteboard::transientType.toStdString()));
    EXPECT_TRUE(read->targets.count(Pasteboard::autoGeneratedType.toStdString()));
    EXPECT_EQ(QString::fromUtf8(read->bytes["UTF8_STRING"]), dictated);
}

// A copy made in this very process (one of its own fields, the history's copy button) is as new
// as any other client's: the count moves, and the restore leaves the copy alone.
TEST(PasteDesktopClipboard, ACopyInThisProcessMovesTheCountAndSurvivesTheRestore) {
    if (!Session::instance().xReady() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        GTEST_SKIP() << "no X server for the desktop tests: " << Session::instance().whyNot().toStdString();
    QClipboard* clipboard = QGuiApplication::clipboard();
    QtPasteboard pasteboard;
    const long before = pasteboard.changeCount();
    clipboard->setText(QStringLiteral("自分のコピー"));
    EXPECT_NE(pasteboard.changeCount(), before);

    testing::VirtualClock clock;
    testing::FakePasteKeystroke keystroke;
    keystroke.onSend = [&] { clipboard->mimeData()->text(); };  // the target, in this very process, takes it
    TextInserter inserter(pasteboard, [] { return true; }, keystroke, 500ms, clock);
    auto task = inserter.insert(dictated);
    clock.advance(200ms);
    clipboard->setText(QStringLiteral("あとからのコピー"));
    clock.advance(300ms);
    EXPECT_EQ(QCoro::waitFor(std::move(task)), InsertResult::pasted);
    EXPECT_EQ(clipboard->text(), QStringLiteral("あとからのコピー"));
}

}  // namespace
}  // namespace sorane

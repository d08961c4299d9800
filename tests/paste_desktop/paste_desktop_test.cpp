#include "core/clock.h"
#include "desktop_session.h"
#include "fakes/fake_pasteboard.h"
#include "fakes/virtual_clock.h"
#include "platform/linux/accessibility_atspi.h"
#include "platform/linux/paste_xtest.h"
#include "platform/linux/pasteboard_qt.h"
#include "text/text_inserter.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <map>

// Xlib defines Bool and Status as macros: after every Qt header.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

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
    std::unique_ptr<Helper> startQt(const QProcessEnvironment& env = {}) {
        auto helper = std::make_unique<Helper>(QStringLiteral(SORANE_QT_FIELD), QStringList{}, env);
        if (!helper->started() || helper->readReply() != QByteArray("ready")) return nullptr;
        return helper;
    }
    std::unique_ptr<Helper> startGtk() {
        auto helper = std::make_unique<Helper>(QStringLiteral("/usr/bin/python3"),
                                               QStringList{QStringLiteral(SORANE_GTK_FIELD)});
        if (!helper->started() || helper->readReply() != QByteArray("ready")) return nullptr;
        return helper;
    }

    // Without a window manager nobody gives a new window the focus: we do.
    bool focus(Helper& field) {
        const auto id = field.ask("window");
        if (!id) return false;
        const Window window = id->toULong();
        for (int attempt = 0; attempt < 100; ++attempt) {
            XSetInputFocus(x_, window, RevertToParent, CurrentTime);
            XSync(x_, False);
            if (field.ask("focused") == QByteArray("yes")) return true;
        }
        return false;
    }

    // Another client takes the clipboard, and this process has seen it do so. Until Qt has read that
    // client's change notice its X time is older than the new owner's, and the server ignores our write.
    bool giveClipboardTo(Helper& client) {
        const auto before = pasteboard_.changeCount();
        if (client.ask("own") != QByteArray("ok")) return false;
        for (int attempt = 0; attempt < 200 && pasteboard_.changeCount() == before; ++attempt) {
            QEventLoop loop;
            QTimer::singleShot(10, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return pasteboard_.changeCount() != before;
    }

    QString fieldText(Helper& field) {
        const auto reply = field.ask("text");
        return reply ? QString::fromUtf8(QByteArray::fromBase64(reply->mid(5))) : QString();
    }

    // The first focused element that the accessibility layer reports, after the focus events arrived.
    ElementHandle focusedElement() {
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (auto element = accessibility_.focusedElement()) return element;
            QEventLoop loop;
            QTimer::singleShot(20, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return nullptr;
    }

    Display* x_ = nullptr;
    QtPasteboard pasteboard_;
    XTestPaste paste_{Session::instance().display()};
    AtspiAccessibility accessibility_{Session::instance().display()};
    TextInserter inserter_{pasteboard_, [this] { return accessibility_.isTrusted(); }, paste_, 500ms};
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
    for (int i = 0; i < 40 && fieldText(*field) != dictated; ++i) {
    }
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
    };
    // 133 Super_L, 64 Alt_L, 105 Control_R on the evdev keymap.
    const std::vector<Case> cases = {
        {"an ordinary window", QStringLiteral("paste_qt_field"), {}, "Ctrl+V"},
        {"a terminal", QStringLiteral("xterm"), {}, "Ctrl+Shift+V"},
        {"modifiers held by the user are let go first", QStringLiteral("paste_qt_field"), {133, 64, 105}, "Ctrl+V"},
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
        EXPECT_EQ(QCoro::waitFor(inserter_.insert(dictated)), InsertResult::pasted);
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
    for (int i = 0; i < 50 && (!button || accessibility_.text(button)); ++i) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
        button = focusedElement();
    }
    ASSERT_TRUE(button);
    EXPECT_EQ(accessibility_.text(button), std::nullopt);
    EXPECT_EQ(accessibility_.selectedLocationUtf16(button), std::nullopt);

    field->stop();
    EXPECT_EQ(accessibility_.text(element), std::nullopt);
    EXPECT_EQ(accessibility_.selectedLocationUtf16(element), std::nullopt);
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

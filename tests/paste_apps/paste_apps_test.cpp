// The paste, the restore and the read-back in applications that people use, from Debian: each
// receives a dictated text, shows it as its own content, and the user's previous clipboard
// (text, HTML, PNG) comes back byte for byte. Each case runs on a private desktop of its own.

#include "fakes/child_process.h"
#include "paste_desktop/desktop_session.h"
#include "platform/linux/accessibility_atspi.h"
#include "platform/linux/paste_xtest.h"
#include "platform/linux/pasteboard_qt.h"
#include "platform/linux/xtest_keys.h"
#include "text/text_inserter.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <map>

#include <signal.h>
#include <unistd.h>

// Xlib defines Bool and Status as macros: after every Qt header.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace sorane {
namespace {

using namespace std::chrono_literals;
using desktop::Helper;
using desktop::Session;

// Japanese with an emoji family (one character of seven code points), a combining mark and a
// line break.
const QString dictated = QStringLiteral("会議は👨\u200D👩\u200D👧\u200D👦と。\nか\u3099っこう");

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

// Where an application keeps what it received, for the test to compare with the dictated text.
enum class Content {
    savedFile,       // an editor with a file open, saved with Control+S
    windowTitle,     // the page's title carries the text area's value
    terminalOutput,  // the program in the terminal writes what it reads to a file
};

struct App {
    const char* name;
    QString program;
    // {file}, {out}, {ready}, {dir}, {page} are put in.
    QStringList arguments;
    QByteArray windowClass;  // WM_CLASS instance or class
    Content content;
    bool readsBack;          // shows its text through accessibility
    bool busy = false;       // stopped for 800 ms around the paste
};

std::ostream& operator<<(std::ostream& out, const App& app) { return out << app.name; }

// A terminal runs this: it reads bytes as they come, echoing them, and keeps them.
QString terminalProgram() { return QStringLiteral("stty -icanon; : > {ready}; exec cat > {out}"); }

QStringList chromiumArguments() {
    QStringList arguments = {QStringLiteral("--no-first-run"),
                             QStringLiteral("--disable-gpu"),
                             QStringLiteral("--disable-quic"),
                             QStringLiteral("--disable-background-networking"),
                             QStringLiteral("--disable-component-update"),
                             QStringLiteral("--disable-sync"),
                             QStringLiteral("--password-store=basic"),
                             QStringLiteral("--user-data-dir={dir}/chromium"),
                             QStringLiteral("--force-renderer-accessibility"),
                             QStringLiteral("--app=file://{page}")};
    // Its sandbox refuses to run as root; nobody else needs this.
    if (geteuid() == 0) arguments.prepend(QStringLiteral("--no-sandbox"));
    return arguments;
}

const std::vector<App> apps = {
    {"Mousepad", QStringLiteral("mousepad"), {QStringLiteral("{file}")}, "mousepad", Content::savedFile, true},
    {"MousepadBusy", QStringLiteral("mousepad"), {QStringLiteral("{file}")}, "mousepad", Content::savedFile, true, true},
    {"FeatherPad", QStringLiteral("featherpad"), {QStringLiteral("{file}")}, "featherpad", Content::savedFile, true},
    {"KWrite", QStringLiteral("kwrite"), {QStringLiteral("{file}")}, "kwrite", Content::savedFile, true},
    {"XTerm", QStringLiteral("xterm"), {QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"), terminalProgram()},
     "xterm", Content::terminalOutput, false},
    {"LXTerminal", QStringLiteral("lxterminal"), {QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"), terminalProgram()},
     "lxterminal", Content::terminalOutput, true},
    {"Chromium", QStringLiteral("chromium"), chromiumArguments(), "Chromium", Content::windowTitle, true},
};

class PasteApps : public ::testing::TestWithParam<App> {
protected:
    void SetUp() override {
        Session& session = Session::instance();
        if (!session.xReady() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            GTEST_SKIP() << "no X server for the desktop tests: " << session.whyNot().toStdString();
        if (!session.accessibilityReady()) GTEST_SKIP() << "no accessibility bus: " << session.whyNot().toStdString();
        if (QStandardPaths::findExecutable(GetParam().program).isEmpty())
            GTEST_SKIP() << GetParam().program.toStdString() << " is not installed (scripts/test-packages.txt)";
        x_ = XOpenDisplay(session.display().constData());
        ASSERT_TRUE(x_);
        XSetErrorHandler(ignoreErrors);
        accessibility_.promptForTrust();
        inserter_.setSaveLimits(5s, 5s);  // what comes back is checked here, not how soon
    }
    void TearDown() override {
        if (app_.state() != QProcess::NotRunning) {
            ::kill(pid_t(app_.processId()), SIGCONT);
            app_.terminate();
            if (!app_.waitForFinished(5000)) {
                app_.kill();
                app_.waitForFinished(2000);
            }
        }
        if (x_) XCloseDisplay(x_);
    }

    QString put(QString text) const {
        return text.replace(QStringLiteral("{file}"), dir_.filePath(QStringLiteral("note.txt")))
            .replace(QStringLiteral("{out}"), dir_.filePath(QStringLiteral("received")))
            .replace(QStringLiteral("{ready}"), dir_.filePath(QStringLiteral("ready")))
            .replace(QStringLiteral("{dir}"), dir_.path())
            .replace(QStringLiteral("{page}"), QStringLiteral(SORANE_APPS_DIR "/page.html"));
    }

    bool start(const App& app) {
        QFile file(dir_.filePath(QStringLiteral("note.txt")));
        if (!file.open(QIODevice::WriteOnly)) return false;
        file.close();
        QDir(dir_.path()).mkpath(QStringLiteral("home"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir_.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.filePath(QStringLiteral("home/.config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir_.filePath(QStringLiteral("home/.local/share")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), dir_.filePath(QStringLiteral("home/.cache")));
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("ASAN_OPTIONS"));
        env.remove(QStringLiteral("LSAN_OPTIONS"));
        env.remove(QStringLiteral("UBSAN_OPTIONS"));
        app_.setProcessEnvironment(env);
        app_.setStandardOutputFile(dir_.filePath(QStringLiteral("app.log")));
        app_.setStandardErrorFile(dir_.filePath(QStringLiteral("app.log")), QIODevice::Append);
        QStringList arguments;
        for (const QString& argument : app.arguments) arguments << put(argument);
        app_.start(app.program, arguments);
        return app_.waitForStarted(10000);
    }

    // As desktop::waitUntil, but over as soon as the application has exited: a browser that
    // died at its start fails at once, with its log, not after the whole wait.
    bool waitWhileRunning(const std::function<bool()>& holds, int timeoutMs) {
        bool held = false;
        desktop::waitUntil([&] { return (held = holds()) || app_.state() == QProcess::NotRunning; }, timeoutMs);
        return held;
    }

    QString exitNote() const {
        if (app_.state() != QProcess::NotRunning) return QString();
        return QStringLiteral("it exited (%1 %2); ")
            .arg(app_.exitStatus() == QProcess::CrashExit ? QStringLiteral("crashed, signal") : QStringLiteral("status"))
            .arg(app_.exitCode());
    }

    QString appLog() const {
        QFile log(dir_.filePath(QStringLiteral("app.log")));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll().right(2000)) : QString();
    }

    // The application's viewable top-level window.
    Window findWindow(const QByteArray& windowClass) {
        Window found = 0;
        std::function<void(Window)> walk = [&](Window window) {
            XClassHint hint{};
            if (XGetClassHint(x_, window, &hint)) {
                const bool match = (hint.res_name && windowClass.compare(hint.res_name, Qt::CaseInsensitive) == 0) ||
                                   (hint.res_class && windowClass.compare(hint.res_class, Qt::CaseInsensitive) == 0);
                if (hint.res_name) XFree(hint.res_name);
                if (hint.res_class) XFree(hint.res_class);
                XWindowAttributes attributes{};
                if (match && XGetWindowAttributes(x_, window, &attributes) && attributes.map_state == IsViewable) {
                    found = window;
                    return;
                }
            }
            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(x_, window, &root, &parent, &children, &count)) return;
            for (unsigned i = 0; i < count && !found; ++i) walk(children[i]);
            if (children) XFree(children);
        };
        walk(DefaultRootWindow(x_));
        return found;
    }

    bool hasFocus(Window window) {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(x_, &focus, &revert);
        for (Window w = focus; w != 0 && w != PointerRoot;) {
            if (w == window) return true;
            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(x_, w, &root, &parent, &children, &count)) return false;
            if (children) XFree(children);
            w = parent == root ? 0 : parent;
        }
        return false;
    }

    QString windowTitle(Window window) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        QString title;
        if (XGetWindowProperty(x_, window, XInternAtom(x_, "_NET_WM_NAME", False), 0, 1 << 16, False,
                               XInternAtom(x_, "UTF8_STRING", False), &type, &format, &items, &after, &data) == Success &&
            data)
            title = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(items));
        if (data) XFree(data);
        return title;
    }

    QByteArray fileBytes(const QString& name) const {
        QFile file(dir_.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // What the application holds as its own content, once it has it.
    QString ownContent(const App& app, Window window) {
        QString content;
        auto read = [&] {
            switch (app.content) {
            case Content::savedFile:
                content = QString::fromUtf8(fileBytes(QStringLiteral("note.txt")));
                if (content.endsWith(u'\n') && !dictated.endsWith(u'\n')) content.chop(1);  // FeatherPad's last line
                break;
            case Content::terminalOutput: content = QString::fromUtf8(fileBytes(QStringLiteral("received"))); break;
            case Content::windowTitle: {
                const QString title = windowTitle(window);
                content = title.startsWith(QLatin1String("value:"))
                              ? QUrl::fromPercentEncoding(title.mid(6).toUtf8())
                              : QString();
                break;
            }
            }
            return content == dictated;
        };
        if (app.content == Content::savedFile) keys_.chord({control(), XKeysymToKeycode(x_, XK_s)});
        desktop::waitUntil(read, 15000);
        return content;
    }

    int control() { return XKeysymToKeycode(x_, XK_Control_L); }

    QTemporaryDir dir_;
    QProcess app_;
    Display* x_ = nullptr;
    XTestKeys keys_{Session::instance().display()};
    QtPasteboard pasteboard_;
    QtPasteboard primary_{QtPasteboard::Selection::primary};
    XTestPaste paste_{Session::instance().display()};
    AtspiAccessibility accessibility_{Session::instance().display()};
    TextInserter inserter_{pasteboard_, [this] { return accessibility_.isTrusted(); }, paste_, 500ms,
                           SystemClock::shared(), &primary_};
};

TEST_P(PasteApps, ReceivesTheTextReadsItBackAndTheClipboardComesBack) {
    const App& app = GetParam();
    Helper owner(QStringLiteral(SORANE_QT_FIELD), {});
    ASSERT_TRUE(owner.started() && owner.readReply() == QByteArray("ready")) << "the clipboard owner did not start";
    const long count = pasteboard_.changeCount();
    ASSERT_EQ(owner.ask("own"), QByteArray("ok"));
    ASSERT_TRUE(desktop::waitForClipboardChange([&] { return pasteboard_.changeCount() != count; }));
    const auto before = parseClipboard(owner.ask("read"));
    ASSERT_TRUE(before.count(QStringLiteral("image/png")) && before.count(QStringLiteral("text/html")));

    ASSERT_TRUE(start(app)) << app.program.toStdString() << " did not start";
    Window window = 0;
    ASSERT_TRUE(waitWhileRunning([&] { return (window = findWindow(app.windowClass)) != 0; }, 60000))
        << "no window; " << exitNote().toStdString() << "the application said: " << appLog().toStdString();

    // Without a window manager we give the window the focus; ready once the field inside has it.
    auto ready = [&] {
        if (!hasFocus(window)) XSetInputFocus(x_, window, RevertToParent, CurrentTime);
        XSync(x_, False);
        if (!hasFocus(window)) return false;
        if (app.content == Content::terminalOutput && !QFile::exists(dir_.filePath(QStringLiteral("ready"))))
            return false;
        // Before the page has loaded, the empty document is the focused element with no text.
        if (app.content == Content::windowTitle && windowTitle(window) != QLatin1String("focused")) return false;
        if (!app.readsBack) return true;
        const ElementHandle element = accessibility_.focusedElement();
        return element && accessibility_.text(element) == QString();
    };
    ASSERT_TRUE(waitWhileRunning(ready, 60000))
        << "the field did not get the focus; " << exitNote().toStdString() << appLog().toStdString();

    if (app.busy) {
        const auto pid = pid_t(app_.processId());
        ASSERT_EQ(::kill(pid, SIGSTOP), 0);
        QTimer::singleShot(800, [pid] { ::kill(pid, SIGCONT); });
    }
    EXPECT_EQ(QCoro::waitFor(inserter_.insert(dictated)), InsertResult::pasted);

    // Read back before the content check: an editor may add a last line break as it saves.
    // The application has read the clipboard when the insert returns, but may put the text into
    // its field a moment later.
    ElementHandle element = accessibility_.focusedElement();
    if (app.readsBack) {
        desktop::waitUntil(
            [&] {
                element = accessibility_.focusedElement();
                return element && accessibility_.text(element) == dictated &&
                       accessibility_.selectedLocationUtf16(element) == dictated.size();
            },
            15000);
        ASSERT_TRUE(element);
        EXPECT_EQ(accessibility_.text(element), dictated);
        EXPECT_EQ(accessibility_.selectedLocationUtf16(element), dictated.size());
    } else {
        // Nothing to read back: it fails cleanly.
        EXPECT_FALSE(element && accessibility_.text(element));
    }
    EXPECT_EQ(ownContent(app, window), dictated);

    const auto after = parseClipboard(owner.ask("read"));
    for (const auto& [type, bytes] : before) {
        SCOPED_TRACE(type.toStdString());
        ASSERT_TRUE(after.count(type));
        EXPECT_EQ(after.at(type), bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Apps, PasteApps, ::testing::ValuesIn(apps),
                         [](const ::testing::TestParamInfo<App>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sorane

// The paste, the restore and the read-back in applications that people use, from Debian, under
// each input method a Japanese user runs (none, fcitx5 with our addon, IBus with our engine) and
// with or without a clipboard manager: each receives a dictated text exactly once, shows it as its
// own content, the result says which way it went, and the user's previous clipboard (text, HTML,
// PNG) is untouched or comes back byte for byte. Each case runs on a private desktop of its own
// and adds its row to one table (paste_apps_table.md in the build tree).

#include "fakes/child_process.h"
#include "fakes/input_method_servers.h"
#include "paste_desktop/desktop_session.h"
#include "platform/linux/accessibility_atspi.h"
#include "platform/linux/input_method_fcitx5.h"
#include "platform/linux/input_method_ibus.h"
#include "platform/linux/paste_xtest.h"
#include "platform/linux/pasteboard_qt.h"
#include "platform/linux/xtest_keys.h"
#include "text/text_inserter.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <tuple>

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
// The same on one line, for a target that asks before it pastes more than one.
const QString oneLine = QStringLiteral("会議は👨\u200D👩\u200D👧\u200D👦と。か\u3099っこう");

// The user's input method, as a desktop starts it, and the variables its programs get.
enum class Method { none, fcitx5, ibus };
const char* nameOf(Method m) { return m == Method::none ? "none" : m == Method::fcitx5 ? "fcitx5" : "IBus"; }
// A clipboard manager reads every new clipboard and keeps a history of it.
enum class Manager { none, parcellite };
const char* nameOf(Manager m) { return m == Manager::none ? "none" : "parcellite"; }
std::ostream& operator<<(std::ostream& out, Method m) { return out << nameOf(m); }
std::ostream& operator<<(std::ostream& out, Manager m) { return out << nameOf(m); }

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
    QString text = dictated;
    // What the inserter reports under each input method. The text arrives exactly once in each
    // case but copiedOnly, where it stays on the clipboard until the user answers the target.
    InsertResult withoutMethod = InsertResult::pasted;
    InsertResult underFcitx5 = InsertResult::committed;
    InsertResult underIBus = InsertResult::committed;
    // Why a cell is what it is where the input method cannot take the text.
    const char* note = nullptr;
    // It asks the user in a window of its own, which a window manager gives the focus.
    bool windowManager = false;
    // A fault of ours that these cells show; they are disabled until it is mended: those of the
    // input methods named, and with a clipboard manager too where faultWithManager says so.
    const char* fault = nullptr;
    std::vector<Method> faultUnder = {};
    bool faultWithManager = false;

    InsertResult expected(Method method) const {
        return method == Method::none ? withoutMethod : method == Method::fcitx5 ? underFcitx5 : underIBus;
    }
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

// Each terminal's own way to run a command with its arguments.
QStringList terminalArguments(QStringList before = {QStringLiteral("-e")}) {
    return before << QStringLiteral("sh") << QStringLiteral("-c") << terminalProgram();
}
const QStringList xfce4Terminal = {QStringLiteral("--disable-server"), QStringLiteral("-x")};

// A line break committed through the input method would run the terminal's line (and reach its
// program as a bare LF); a paste goes through the terminal's bracketed paste and its question.
const char terminalLines[] =
    "lines for a terminal take its paste under every input method; one line is committed";

const std::vector<App> apps = {
    {"Mousepad", QStringLiteral("mousepad"), {QStringLiteral("{file}")}, "mousepad", Content::savedFile, true},
    {"MousepadBusy", QStringLiteral("mousepad"), {QStringLiteral("{file}")}, "mousepad", Content::savedFile, true, true},
    {"FeatherPad", QStringLiteral("featherpad"), {QStringLiteral("{file}")}, "featherpad", Content::savedFile, true},
    {"KWrite", QStringLiteral("kwrite"), {QStringLiteral("{file}")}, "kwrite", Content::savedFile, true},
    {"XTerm", QStringLiteral("xterm"), terminalArguments(), "xterm", Content::terminalOutput, false, false, dictated,
     InsertResult::pasted, InsertResult::pasted, InsertResult::pasted, terminalLines},
    {"XTermOneLine", QStringLiteral("xterm"), terminalArguments(), "xterm", Content::terminalOutput, false, false,
     oneLine, InsertResult::pasted, InsertResult::committed, InsertResult::pasted,
     "xterm takes fcitx5's text through XIM; the IBus daemon here runs without its XIM server (no --xim), so "
     "xterm has no input method under IBus: the clipboard path"},
    {"LXTerminal", QStringLiteral("lxterminal"), terminalArguments(), "lxterminal", Content::terminalOutput, true,
     false, dictated, InsertResult::pasted, InsertResult::pasted, InsertResult::pasted, terminalLines},
    {"LXTerminalOneLine", QStringLiteral("lxterminal"), terminalArguments(), "lxterminal", Content::terminalOutput,
     true, false, oneLine, InsertResult::pasted, InsertResult::committed, InsertResult::committed},
    {"Chromium", QStringLiteral("chromium"), chromiumArguments(), "Chromium", Content::windowTitle, true},
    // It reads text/plain twice, a few milliseconds apart, late when busy.
    {"ChromiumBusy", QStringLiteral("chromium"), chromiumArguments(), "Chromium", Content::windowTitle, true, true},
    // It asks before it pastes more than one line: the text stays on the clipboard, and it is
    // there when the user says yes.
    {"Xfce4Terminal", QStringLiteral("xfce4-terminal"), terminalArguments(xfce4Terminal),
     "xfce4-terminal", Content::terminalOutput, true, false, dictated, InsertResult::copiedOnly,
     InsertResult::copiedOnly, InsertResult::copiedOnly,
     "it asks before a paste of two lines, under an input method too (lines for a terminal are pasted): copiedOnly, "
     "the text kept, and pasted once the user says yes",
     true},
    // It reads the clipboard twice, a check and then the paste, late when busy.
    {"Xfce4TerminalBusy", QStringLiteral("xfce4-terminal"), terminalArguments(xfce4Terminal),
     "xfce4-terminal", Content::terminalOutput, true, true, oneLine},
};

const std::vector<Method> methods = {Method::none, Method::fcitx5, Method::ibus};
const std::vector<Manager> managers = {Manager::none, Manager::parcellite};

using Cell = std::tuple<App, Method, Manager>;

bool knownFault(const Cell& cell) {
    const App& app = std::get<0>(cell);
    return std::find(app.faultUnder.begin(), app.faultUnder.end(), std::get<1>(cell)) != app.faultUnder.end() ||
           (app.faultWithManager && std::get<2>(cell) != Manager::none);
}

std::string cellName(const Cell& cell) {
    return std::string(std::get<0>(cell).name) + '_' + nameOf(std::get<1>(cell)) + '_' + nameOf(std::get<2>(cell));
}

// Every cell of the table, or those of a known fault.
std::vector<Cell> cells(bool faulty) {
    std::vector<Cell> out;
    for (const App& app : apps)
        for (Method method : methods)
            for (Manager manager : managers)
                if (knownFault({app, method, manager}) == faulty) out.emplace_back(app, method, manager);
    return out;
}

// The cell's place in the table: the order of the lists above.
int cellIndex(const Cell& cell) {
    int app = 0;
    while (app < int(apps.size()) && QLatin1String(apps[std::size_t(app)].name) != QLatin1String(std::get<0>(cell).name)) ++app;
    return (app * int(methods.size()) + int(std::get<1>(cell))) * int(managers.size()) + int(std::get<2>(cell));
}

// A text as a table shows it: line breaks and bars written out.
QString shown(QString text) {
    return text.replace(u'\\', QLatin1String("\\\\")).replace(u'\n', QLatin1String("\\n")).replace(u'|', QLatin1String("\\|"));
}

// One line of the table, filled in as the cell runs; what is not reached stays "not reached".
struct Row {
    QString result = QStringLiteral("not reached"), text = QStringLiteral("not reached"),
            clipboard = QStringLiteral("not reached"), readBack = QStringLiteral("not reached");
};

const char tableHeader[] = "| target | IM | manager | result | text exact | clipboard back | read-back |\n"
                           "|---|---|---|---|---|---|---|\n";

// Each cell runs in a process of its own: its row goes to a file of its own, and the table is
// made again from every row there is, under a lock.
void writeTable(const Cell& cell, const QString& line) {
    const QDir rows(QStringLiteral(SORANE_TABLE_DIR "/rows"));
    rows.mkpath(QStringLiteral("."));
    QLockFile lock(QStringLiteral(SORANE_TABLE_DIR "/table.lock"));
    if (!lock.lock()) return;
    QFile row(rows.filePath(QStringLiteral("%1.row").arg(cellIndex(cell), 3, 10, QLatin1Char('0'))));
    if (row.open(QIODevice::WriteOnly)) row.write(line.toUtf8());
    row.close();
    QByteArray table = tableHeader;
    for (const App& app : apps) {
        for (Method method : methods) {
            for (Manager manager : managers) {
                const Cell each{app, method, manager};
                QFile file(rows.filePath(QStringLiteral("%1.row").arg(cellIndex(each), 3, 10, QLatin1Char('0'))));
                if (file.open(QIODevice::ReadOnly)) {
                    table += file.readAll();
                    continue;
                }
                const char* why = knownFault(each) ? "disabled: known fault" : "not run";
                table += QStringLiteral("| %1 | %2 | %3 | %4 | | | |\n")
                             .arg(QLatin1String(app.name), QLatin1String(nameOf(method)), QLatin1String(nameOf(manager)),
                                  QLatin1String(why))
                             .toUtf8();
            }
        }
    }
    table += "\n";
    for (const App& app : apps) {
        if (app.note) table += QByteArray("- ") + app.name + ": " + app.note + "\n";
        if (app.fault) table += QByteArray("- ") + app.name + " (disabled cells): " + app.fault + "\n";
    }
    QFile out(QStringLiteral(SORANE_TABLE_DIR "/paste_apps_table.md"));
    if (out.open(QIODevice::WriteOnly)) out.write(table);
}

// The application's input methods, with what they answered last, for the table.
class AnsweringInputMethod final : public InputMethod {
public:
    explicit AnsweringInputMethod(std::unique_ptr<InputMethod> methods) : methods_(std::move(methods)) {}
    QCoro::Task<CommitAnswer> commit(QString text) override {
        last = co_await methods_->commit(std::move(text));
        co_return *last;
    }
    std::optional<CommitAnswer> last;

private:
    std::unique_ptr<InputMethod> methods_;
};

class PasteApps : public ::testing::TestWithParam<Cell> {
protected:
    const App& app() const { return std::get<0>(GetParam()); }
    Method method() const { return std::get<1>(GetParam()); }
    Manager manager() const { return std::get<2>(GetParam()); }

    void SetUp() override {
        Session& session = Session::instance();
        if (!session.xReady() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            GTEST_SKIP() << "no X server for the desktop tests: " << session.whyNot().toStdString();
        if (!session.accessibilityReady()) GTEST_SKIP() << "no accessibility bus: " << session.whyNot().toStdString();
        for (const QString& program : {app().program, manager() == Manager::parcellite ? QStringLiteral("parcellite") : QString()})
            if (!program.isEmpty() && QStandardPaths::findExecutable(program).isEmpty())
                GTEST_SKIP() << program.toStdString() << " is not installed (scripts/test-packages.txt)";
        x_ = XOpenDisplay(session.display().constData());
        ASSERT_TRUE(x_);
        XSetErrorHandler(ignoreErrors);
        accessibility_.promptForTrust();
        recording_ = true;

        if (app().windowManager) {
            windowManager_ = testing::spawn({QStringLiteral("openbox"), QStringLiteral("--sm-disable")}, -1,
                                            dir_.filePath(QStringLiteral("servers.log")));
            ASSERT_GT(windowManager_, 0) << "openbox is not installed (scripts/test-packages.txt)";
            ASSERT_TRUE(desktop::waitUntil([&] { return windowManagerRuns(); }, 15000)) << "openbox did not come up";
        }

        if (method() == Method::fcitx5) {
            if (const QString why = testing::Fcitx5Server::whyNot(QStringLiteral(SORANE_FCITX5_ADDON_DIR)); !why.isEmpty())
                GTEST_SKIP() << why.toStdString();
            // As the user's fcitx5 runs: the frontends of the modules and of XIM, and its own
            // clipboard addon, which reads every new clipboard.
            fcitx5_ = std::make_unique<testing::Fcitx5Server>(testing::Fcitx5Server::Options{
                .home = dir_.filePath(QStringLiteral("fcitx5-home")),
                .logFile = dir_.filePath(QStringLiteral("servers.log")),
                .dataDir = QStringLiteral(SORANE_FCITX5_DATA_DIR),
                .addonDir = QStringLiteral(SORANE_FCITX5_ADDON_DIR),
                .addons = {QStringLiteral("dbus"), QStringLiteral("dbusfrontend"), QStringLiteral("xcb"),
                           QStringLiteral("xim"), QStringLiteral("clipboard"), QStringLiteral("keyboard"),
                           QStringLiteral("sorane")}});
            ASSERT_TRUE(fcitx5_->started());
            Fcitx5InputMethod probe(QDBusConnection::sessionBus());
            ASSERT_TRUE(desktop::waitUntil(
                [&] { return QCoro::waitFor(probe.commit(QStringLiteral("x"))) != CommitAnswer::unavailable; }, 15000))
                << "fcitx5 did not load the addon: " << fileBytes(QStringLiteral("servers.log")).toStdString();
        } else if (method() == Method::ibus) {
#ifndef SORANE_IBUS_COMPONENTS
            GTEST_SKIP() << "the IBus engine was not built (libibus-1.0-dev is not installed)";
#else
            const QString why = ibus_.start(dir_.path(), QStringLiteral(SORANE_IBUS_COMPONENTS),
                                            dir_.filePath(QStringLiteral("servers.log")));
            if (!why.isEmpty()) GTEST_SKIP() << "no IBus here: " << why.toStdString();
            // The engine a Japanese user has on, or a keyboard layout where Mozc is not installed.
            ASSERT_TRUE(ibus_.setEngine(QStringLiteral("mozc-jp")) || ibus_.setEngine(QStringLiteral("xkb:us::eng")));
#endif
        }
        // As the application has them: fcitx5, else IBus, and the clipboard path.
        auto ibus = std::make_shared<IBusInputMethod>(
            IBusInputMethod::Options{.environment = QProcessEnvironment::systemEnvironment(), .timeout = 10s});
        if (method() == Method::ibus) {
            ASSERT_TRUE(QCoro::waitFor(ibus->connectToDaemon()));
        }
        inputMethod_ = std::make_unique<AnsweringInputMethod>(
            std::make_unique<InputMethodChain>(std::vector<std::shared_ptr<InputMethod>>{
                std::make_shared<Fcitx5InputMethod>(QDBusConnection::sessionBus()), ibus}));
        inserter_ = std::make_unique<TextInserter>(pasteboard_, [this] { return accessibility_.isTrusted(); }, paste_,
                                                   500ms, SystemClock::shared(), &primary_, inputMethod_.get());
        inserter_->setSaveLimits(5s, 5s);  // what comes back is checked here, not how soon

        if (manager() == Manager::parcellite) {
            manager_.setProcessEnvironment(appEnvironment());
            manager_.setStandardOutputFile(dir_.filePath(QStringLiteral("manager.log")));
            manager_.setStandardErrorFile(dir_.filePath(QStringLiteral("manager.log")), QIODevice::Append);
            manager_.start(QStringLiteral("parcellite"), {QStringLiteral("--no-icon")});
            ASSERT_TRUE(manager_.waitForStarted(10000));
            // Watching once its windows exist; they are never shown.
            ASSERT_TRUE(desktop::waitUntil([&] { return findWindow("parcellite", false) != 0; }, 15000))
                << "parcellite did not come up: " << fileBytes(QStringLiteral("manager.log")).toStdString();
        }
    }
    void TearDown() override {
        stop(app_);
        stop(manager_);
        ibus_.stop();
        fcitx5_.reset();
        testing::stopProcess(windowManager_);
        if (x_) XCloseDisplay(x_);
        if (!recording_) return;
        const QString line = QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 |\n")
                                 .arg(QLatin1String(app().name), QLatin1String(nameOf(method())),
                                      QLatin1String(nameOf(manager())), row_.result, row_.text, row_.clipboard, row_.readBack);
        std::cout << tableHeader << line.toStdString();
        writeTable(GetParam(), line);
    }

    bool windowManagerRuns() {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const bool runs = XGetWindowProperty(x_, DefaultRootWindow(x_), XInternAtom(x_, "_NET_SUPPORTING_WM_CHECK", False),
                                             0, 1, False, XA_WINDOW, &type, &format, &items, &after, &data) == Success &&
                          items == 1;
        if (data) XFree(data);
        return runs;
    }

    static void stop(QProcess& process) {
        if (process.state() == QProcess::NotRunning) return;
        ::kill(pid_t(process.processId()), SIGCONT);
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(2000);
        }
    }

    // Where the application keeps its files, and the input method it is started with.
    QProcessEnvironment appEnvironment() const {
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
        // IBus's clients find the daemon in the user's configuration folder, where it wrote its address.
        if (method() == Method::ibus) {
            const QDir from(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/ibus/bus"));
            QDir(dir_.path()).mkpath(QStringLiteral("home/.config/ibus/bus"));
            for (const QString& file : from.entryList(QDir::Files))
                QFile::copy(from.filePath(file), dir_.filePath(QStringLiteral("home/.config/ibus/bus/") + file));
        }
        if (method() != Method::none) {
            const QString name = method() == Method::fcitx5 ? QStringLiteral("fcitx") : QStringLiteral("ibus");
            env.insert(QStringLiteral("GTK_IM_MODULE"), name);
            env.insert(QStringLiteral("QT_IM_MODULE"), name);
            env.insert(QStringLiteral("XMODIFIERS"), QStringLiteral("@im=") + name);
        }
        return env;
    }

    // Whether the input method has a field of the target focused, as it tells: fcitx5 through our
    // addon, IBus by the input context it has focused (its own placeholder while none has).
    bool inputMethodFocused() {
        if (method() == Method::fcitx5) {
            const QDBusMessage reply = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
                QLatin1String(Fcitx5InputMethod::serviceName), QLatin1String(Fcitx5InputMethod::objectPath),
                QLatin1String(Fcitx5InputMethod::interfaceName), QStringLiteral("FocusedProgram")));
            focusedProgram_ = reply.arguments().value(0).toString();
            return !focusedProgram_.isEmpty();
        }
        if (method() == Method::ibus) {
            const QDBusMessage reply = ibus_.bus().call(QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.IBus"), QStringLiteral("/org/freedesktop/IBus"),
                QStringLiteral("org.freedesktop.IBus"), QStringLiteral("CurrentInputContext")));
            focusedProgram_ = reply.arguments().value(0).value<QDBusObjectPath>().path();
            return !focusedProgram_.isEmpty() && focusedProgram_ != QLatin1String("/org/freedesktop/IBus/InputContext_1");
        }
        return false;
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
        app_.setProcessEnvironment(appEnvironment());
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

    // The application's top-level window: a viewable one, or any (a program that shows none).
    Window findWindow(const QByteArray& windowClass, bool viewable = true) {
        Window found = 0;
        std::function<void(Window)> walk = [&](Window window) {
            XClassHint hint{};
            if (XGetClassHint(x_, window, &hint)) {
                const bool match = (hint.res_name && windowClass.compare(hint.res_name, Qt::CaseInsensitive) == 0) ||
                                   (hint.res_class && windowClass.compare(hint.res_class, Qt::CaseInsensitive) == 0);
                if (hint.res_name) XFree(hint.res_name);
                if (hint.res_class) XFree(hint.res_class);
                XWindowAttributes attributes{};
                if (match && XGetWindowAttributes(x_, window, &attributes) &&
                    (!viewable || attributes.map_state == IsViewable)) {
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
    QString ownContent(const App& app, Window window, int timeoutMs = 15000) {
        QString content;
        auto read = [&] {
            switch (app.content) {
            case Content::savedFile:
                content = QString::fromUtf8(fileBytes(QStringLiteral("note.txt")));
                if (content.endsWith(u'\n') && !app.text.endsWith(u'\n')) content.chop(1);  // FeatherPad's last line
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
            return content == app.text;
        };
        if (app.content == Content::savedFile) keys_.chord({control(), XKeysymToKeycode(x_, XK_s)});
        desktop::waitUntil(read, timeoutMs);
        return content;
    }

    int control() { return XKeysymToKeycode(x_, XK_Control_L); }

    QTemporaryDir dir_;
    QProcess app_, manager_;
    std::unique_ptr<testing::Fcitx5Server> fcitx5_;
    testing::IBusDaemon ibus_;
    std::unique_ptr<AnsweringInputMethod> inputMethod_;
    pid_t windowManager_ = -1;
    QString focusedProgram_;  // as the input method told it last
    bool recording_ = false;
    Row row_;
    Display* x_ = nullptr;
    XTestKeys keys_{Session::instance().display()};
    QtPasteboard pasteboard_;
    QtPasteboard primary_{QtPasteboard::Selection::primary};
    XTestPaste paste_{Session::instance().display()};
    AtspiAccessibility accessibility_{Session::instance().display()};
    std::unique_ptr<TextInserter> inserter_;
};

TEST_P(PasteApps, ReceivesTheTextOnceReadsItBackAndTheClipboardIsTheUsers) {
    const App& app = this->app();
    const QString& text = app.text;
    const InsertResult expected = app.expected(method());
    Helper owner(QStringLiteral(SORANE_QT_FIELD), {});
    ASSERT_TRUE(owner.started() && owner.readReply() == QByteArray("ready")) << "the clipboard owner did not start";
    const long count = pasteboard_.changeCount();
    ASSERT_EQ(owner.ask("own"), QByteArray("ok"));
    ASSERT_TRUE(desktop::waitForClipboardChange([&] { return pasteboard_.changeCount() != count; }));
    const auto before = parseClipboard(owner.ask("read"));
    ASSERT_TRUE(before.count(QStringLiteral("image/png")) && before.count(QStringLiteral("text/html")));

    Window window = 0;
    // Without a window manager we give the window the focus; ready once the field inside has it,
    // and the input method too where the target takes its text.
    const bool throughInputMethod = expected == InsertResult::committed;
    QElapsedTimer focusHeld, imWait;
    QString waitingFor;  // for the message, should it never be ready
    auto ready = [&] {
        if (!hasFocus(window)) XSetInputFocus(x_, window, RevertToParent, CurrentTime);
        XSync(x_, False);
        waitingFor = QStringLiteral("the X focus");
        if (!hasFocus(window)) return false;
        waitingFor = QStringLiteral("the program in the terminal");
        if (app.content == Content::terminalOutput && !QFile::exists(dir_.filePath(QStringLiteral("ready"))))
            return false;
        // Before the page has loaded, the empty document is the focused element with no text.
        waitingFor = QStringLiteral("the page");
        if (app.content == Content::windowTitle && windowTitle(window) != QLatin1String("focused")) return false;
        // The input method's focus comes and goes a while as the target connects to it (xterm's
        // through XIM): ready once it has held for a moment.
        waitingFor = QStringLiteral("the input method's focus, last on ") + focusedProgram_;
        if (throughInputMethod) {
            if (!imWait.isValid()) imWait.start();
            if (!inputMethodFocused()) {
                focusHeld.invalidate();
                return false;
            }
            if (!focusHeld.isValid()) focusHeld.start();
            if (focusHeld.elapsed() < 300) return false;
        }
        waitingFor = QStringLiteral("an empty focused element");
        if (!app.readsBack) return true;
        const ElementHandle element = accessibility_.focusedElement();
        return element && accessibility_.text(element) == QString();
    };
    bool isReady = false;
    constexpr int starts = 3;
    for (int attempt = 1; attempt <= starts; ++attempt) {
        ASSERT_TRUE(start(app)) << app.program.toStdString() << " did not start";
        ASSERT_TRUE(waitWhileRunning([&] { return (window = findWindow(app.windowClass)) != 0; }, 60000))
            << "no window; " << exitNote().toStdString() << "the application said: " << appLog().toStdString();
        focusHeld.invalidate();
        imWait.invalidate();
        // Now and then a start never connects to the input method (FeatherPad's Qt 5 module, about
        // 1 run of the table in 6 here; Chromium and KWrite too, rarer): that start is let go after a
        // while, and the target starts afresh, up to three times.
        auto neverConnects = [&] {
            return attempt < starts && imWait.isValid() && imWait.elapsed() > 15000 && !focusHeld.isValid();
        };
        isReady = waitWhileRunning([&] { return ready() || neverConnects(); }, 60000) && !neverConnects();
        if (isReady || !neverConnects()) break;
        std::cout << app.program.toStdString() << " never connected to the input method: started again\n";
        stop(app_);
        QFile::remove(dir_.filePath(QStringLiteral("ready")));
    }
    ASSERT_TRUE(isReady)
        << "the field did not get the focus, waiting for " << waitingFor.toStdString() << "; " << exitNote().toStdString()
        << appLog().toStdString() << "\nthe servers said: " << fileBytes(QStringLiteral("servers.log")).right(3000).toStdString();
    // What a manager makes of the user's clipboard (it reads it, it may take it over) is settled
    // before the dictation.
    const long countBefore = pasteboard_.changeCount();

    bool resumed = !app.busy;
    if (app.busy) {
        const auto pid = pid_t(app_.processId());
        ASSERT_EQ(::kill(pid, SIGSTOP), 0);
        QTimer::singleShot(800, [pid, &resumed] {
            ::kill(pid, SIGCONT);
            resumed = true;
        });
    }
    const InsertResult result = QCoro::waitFor(inserter_->insert(text));
    // The input method's path returns at once; what follows asks the target itself, which a
    // stopped one cannot answer.
    ASSERT_TRUE(desktop::waitUntil([&] { return resumed; }, 5000));
    row_.result = caseName(result);
    // Why the clipboard path took it, where an input method runs.
    if (result != InsertResult::committed && method() != Method::none && inputMethod_->last)
        row_.result += QStringLiteral(" (IM: %1)").arg(caseName(*inputMethod_->last));
    if (result != expected) row_.result += QStringLiteral(", expected %1").arg(caseName(expected));
    EXPECT_EQ(result, expected) << "the input method's focus was on " << focusedProgram_.toStdString() << ", and is on "
                                << (inputMethodFocused(), focusedProgram_.toStdString());
    // A target that asks first has nothing yet, and the text waits on the clipboard for the
    // user's answer; then the user says yes (the question's default answer).
    if (expected == InsertResult::copiedOnly) {
        const QString early = ownContent(app, window, 1000);
        const auto waiting = parseClipboard(owner.ask("read"));
        const auto plain = waiting.find(QStringLiteral("text/plain"));
        const bool kept = plain != waiting.end() && QString::fromUtf8(plain->second) == text;
        EXPECT_EQ(early, QString()) << "pasted before the answer";
        EXPECT_TRUE(kept) << "the text is not on the clipboard";
        row_.clipboard = kept ? QStringLiteral("holds the text") : QStringLiteral("NO: the text is gone");
        keys_.tap(XKeysymToKeycode(x_, XK_Return));
        keys_.sync();
    }

    // Read back before the content check: an editor may add a last line break as it saves.
    // The application has read the clipboard when the insert returns, but may put the text into
    // its field a moment later.
    ElementHandle element = accessibility_.focusedElement();
    if (app.readsBack) {
        desktop::waitUntil(
            [&] {
                element = accessibility_.focusedElement();
                return element && accessibility_.text(element) == text &&
                       accessibility_.selectedLocationUtf16(element) == text.size();
            },
            15000);
        const auto readText = element ? accessibility_.text(element) : std::nullopt;
        const auto caret = element ? accessibility_.selectedLocationUtf16(element) : std::nullopt;
        row_.readBack = readText == text && caret == text.size()
                            ? QStringLiteral("yes")
                            : QStringLiteral("no: %1 at %2").arg(shown(readText.value_or(QStringLiteral("<none>"))),
                                                                  caret ? QString::number(*caret) : QStringLiteral("-"));
        EXPECT_EQ(readText, text);
        EXPECT_EQ(caret, text.size());
    } else {
        // Nothing to read back: it fails cleanly.
        row_.readBack = QStringLiteral("none (no accessible text)");
        EXPECT_FALSE(element && accessibility_.text(element));
    }
    const QString content = ownContent(app, window);
    row_.text = content == text ? QStringLiteral("yes") : QStringLiteral("no: «%1»").arg(shown(content));
    if (expected == InsertResult::copiedOnly) row_.text += QStringLiteral(", once the user said yes");
    EXPECT_EQ(content, text);
    if (expected == InsertResult::copiedOnly) return;

    const auto after = parseClipboard(owner.ask("read"));
    QStringList differing;
    for (const auto& [type, bytes] : before) {
        SCOPED_TRACE(type.toStdString());
        if (!after.count(type) || after.at(type) != bytes) differing << type;
        ASSERT_TRUE(after.count(type));
        EXPECT_EQ(after.at(type), bytes);
    }
    const bool untouched = pasteboard_.changeCount() == countBefore;
    if (result == InsertResult::committed) {
        EXPECT_TRUE(untouched) << "the clipboard changed on the input method's path";
    }
    row_.clipboard = !differing.isEmpty()    ? QStringLiteral("NO: %1 differ").arg(differing.join(QStringLiteral(", ")))
                     : untouched             ? QStringLiteral("untouched")
                     : result == InsertResult::committed ? QStringLiteral("NO: changed, same bytes")
                                                         : QStringLiteral("byte for byte");

    // parcellite honours none of the markers our clipboard data carries: a text that went by the
    // clipboard stays in its history when it looked in time (most runs; it is only noted). One that
    // the input method committed never reaches it.
    if (manager() == Manager::parcellite) {
        const QString history = QStringLiteral("home/.local/share/parcellite/history");
        auto kept = [&] { return fileBytes(history).contains(text.toUtf8()); };
        if (result == InsertResult::committed) {
            EXPECT_FALSE(kept()) << "parcellite saw the committed text";
            row_.clipboard += kept() ? QStringLiteral("; NO: in parcellite's history") : QStringLiteral("; not in the history");
        } else {
            row_.clipboard += desktop::waitUntil(kept, 2000) ? QStringLiteral("; kept in parcellite's history")
                                                             : QStringLiteral("; parcellite did not see it");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Apps, PasteApps, ::testing::ValuesIn(cells(false)),
                         [](const ::testing::TestParamInfo<Cell>& info) { return cellName(info.param); });
// Run with --gtest_also_run_disabled_tests to see them fail.
INSTANTIATE_TEST_SUITE_P(DISABLED_KnownFaults, PasteApps, ::testing::ValuesIn(cells(true)),
                         [](const ::testing::TestParamInfo<Cell>& info) { return cellName(info.param); });

}  // namespace
}  // namespace sorane

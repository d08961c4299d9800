// A dictated text in native Wayland programs on headless sway, under each input method a
// Japanese user runs there (none, fcitx5 with our addon, fcitx5 with Mozc and our addon) and
// with or without a clipboard manager: the result says which way the text went, it arrives
// exactly once (through the input method, or by the user's paste where it waits on the Wayland
// clipboard), the user's clipboard is untouched where the input method took it, and the user's
// unconfirmed entry stays theirs. Each case runs on a desktop of its own and adds its row to one
// table (wayland_apps_table.md in the build tree).

#include "fakes/accessibility_bus.h"
#include "fakes/headless_sway.h"
#include "fakes/input_method_servers.h"
#include "fakes/session_bus.h"
#include "paste_desktop/desktop_session.h"
#include "platform/linux/accessibility_atspi.h"
#include "platform/linux/input_method_fcitx5.h"
#include "platform/linux/input_method_ibus.h"
#include "platform/linux/paste_xtest.h"
#include "platform/linux/pasteboard_qt.h"
#include "platform/linux/wayland_clipboard.h"
#include "text/text_inserter.h"

#include "fakes/fake_pasteboard.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <iostream>
#include <tuple>

#include <sys/stat.h>
#include <unistd.h>

namespace sorane {
namespace {

using namespace std::chrono_literals;
using desktop::Helper;
using desktop::waitUntil;

// Japanese with an emoji family (one character of seven code points), a combining mark and a
// line break; and the same on one line, for a field of one line.
const QString dictated = QStringLiteral("会議は👨\u200D👩\u200D👧\u200D👦と。\nか\u3099っこう");
const QString oneLine = QStringLiteral("会議は👨\u200D👩\u200D👧\u200D👦と。か\u3099っこう");
const QByteArray usersCopy = QStringLiteral("前にコピーした文 📋").toUtf8();

// The desktop of one case: a session bus that the compositor's user may join too, headless sway
// with XWayland (this process is an X client of it, as the application is), the accessibility
// bus. All stopped by process id.
class Desktop {
public:
    static Desktop& instance() {
        static Desktop desktop;
        return desktop;
    }

    void start() {
        if (!directory_.isValid() || !busDirectory_.isValid()) return fail("no temporary directory");
        ::chmod(QFile::encodeName(busDirectory_.path()).constData(), 0711);
        if (!bus_.start(busDirectory_.path(), logFile(), true)) return fail(bus_.error());
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus_.address());
        if (!sway_.start(20000, logFile())) return fail(sway_.error());
        qputenv("WAYLAND_DISPLAY", sway_.waylandDisplay());
        qputenv("DISPLAY", sway_.xDisplay());
        qputenv("XDG_SESSION_TYPE", "wayland");
        qputenv("XDG_CURRENT_DESKTOP", "sway");
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("GSETTINGS_BACKEND", "memory");
        qunsetenv("AT_SPI_BUS_ADDRESS");
        qunsetenv("NO_AT_BRIDGE");
        ready_ = true;
        const QString launcher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
        if (QFile::exists(launcher)) launcher_ = testing::spawn({launcher, QStringLiteral("--launch-immediately")}, -1, logFile());
    }

    // With the application: the accessibility bus and its registry answer.
    void waitForAccessibility() {
        if (accessibilityChecked_) return;
        accessibilityChecked_ = true;
        if (launcher_ <= 0) {
            accessibilityWhyNot_ = QStringLiteral("at-spi-bus-launcher is not installed");
            return;
        }
        accessibilityWhyNot_ = testing::waitForAccessibilityRegistry(QDBusConnection::sessionBus(), QDeadlineTimer(15000));
    }

    void stop() {
        testing::stopProcess(launcher_);
        sway_.stop();
        bus_.stop();
    }
    ~Desktop() { stop(); }

    bool ready() const { return ready_; }
    const QString& whyNot() const { return whyNot_; }
    const QString& accessibilityWhyNot() const { return accessibilityWhyNot_; }
    bool accessibilityInstalled() const { return launcher_ > 0; }
    QString path() const { return directory_.path(); }
    QString logFile() const { return directory_.filePath(QStringLiteral("servers.log")); }
    const testing::HeadlessSway& sway() const { return sway_; }

private:
    Desktop() = default;
    void fail(const QString& why) { whyNot_ = why; }

    QTemporaryDir directory_;
    // The bus's socket, where the compositor's user reaches it.
    QTemporaryDir busDirectory_{QDir::tempPath() + QStringLiteral("/sorane-wlbus-XXXXXX")};
    testing::PrivateSessionBus bus_;
    testing::HeadlessSway sway_;
    pid_t launcher_ = -1;
    bool ready_ = false, accessibilityChecked_ = false;
    QString whyNot_, accessibilityWhyNot_;
};

// The user's input method, as a Wayland desktop starts it: none, fcitx5 with its keyboard
// engine, or with Mozc (which refuses to run as root: fcitx5 runs as the compositor's user), or
// IBus with our engine, which reaches a Wayland program only through its toolkit's module.
enum class Method { none, fcitx5, mozc, ibus };
const char* nameOf(Method m) {
    switch (m) {
    case Method::none: return "none";
    case Method::fcitx5: return "fcitx5";
    case Method::mozc: return "fcitx5+Mozc";
    case Method::ibus: return "IBus";
    }
    return "";
}
bool isFcitx5(Method m) { return m == Method::fcitx5 || m == Method::mozc; }
// A clipboard manager reads every new clipboard and keeps a history of it: wl-paste --watch
// writing each one to a file.
enum class Manager { none, watcher };
const char* nameOf(Manager m) { return m == Manager::none ? "none" : "wl-paste --watch"; }
std::ostream& operator<<(std::ostream& out, Method m) { return out << nameOf(m); }
std::ostream& operator<<(std::ostream& out, Manager m) { return out << nameOf(m); }

enum class Kind {
    gtk,       // tests/fakes/gtk_field.py with GTK's text-input module
    qt,        // the Qt field with fcitx5's Qt module
    terminal,  // foot running a program that keeps what it reads
};

struct Target {
    const char* name;
    Kind kind;
    bool multiline = false;  // GTK's text view, which keeps line breaks
    QString text = oneLine;
    // What the inserter reports, and what the input method answered where it did not take the text.
    InsertResult withoutMethod = InsertResult::copiedOnly;
    InsertResult underFcitx5 = InsertResult::committed;
    std::optional<CommitAnswer> fcitx5Answer = std::nullopt;
    // The user has typed a few romaji keys first: Mozc shows them as an unconfirmed entry.
    bool composing = false;
    const char* note = nullptr;
    InsertResult underIBus = InsertResult::committed;
    std::optional<CommitAnswer> ibusAnswer = std::nullopt;

    InsertResult expected(Method method) const {
        return method == Method::none ? withoutMethod : method == Method::ibus ? underIBus : underFcitx5;
    }
    std::optional<CommitAnswer> answer(Method method) const {
        return method == Method::none ? std::nullopt : method == Method::ibus ? ibusAnswer : fcitx5Answer;
    }
    bool readsBack() const { return kind != Kind::terminal; }
};
std::ostream& operator<<(std::ostream& out, const Target& target) { return out << target.name; }

const std::vector<Target> targets = {
    {"GTKEntry", Kind::gtk},
    {"GTKTextView", Kind::gtk, true, dictated},
    {"QtLineEdit", Kind::qt, false, oneLine, InsertResult::copiedOnly, InsertResult::committed, std::nullopt, false,
     "Qt 6.4 speaks no text-input version that sway 1.7 offers: the Qt field reaches fcitx5 through fcitx5's Qt "
     "module over the bus"},
    {"Foot", Kind::terminal, false, dictated, InsertResult::copiedOnly, InsertResult::copiedOnly, CommitAnswer::terminal,
     false,
     "foot gives its text input the terminal purpose, which fcitx5's Wayland frontend makes its Terminal capability: "
     "lines are never committed, they wait on the Wayland clipboard for the terminal's paste (Ctrl+Shift+V). IBus "
     "has no input context there: its Wayland part (ibus-wayland) speaks input-method v1, which sway lacks, and foot "
     "has no IBus module",
     InsertResult::copiedOnly, CommitAnswer::noFocus},
    {"FootOneLine", Kind::terminal, false, oneLine, InsertResult::copiedOnly, InsertResult::committed, std::nullopt,
     false, nullptr, InsertResult::copiedOnly, CommitAnswer::noFocus},
    {"GTKEntryComposing", Kind::gtk, false, oneLine, InsertResult::copiedOnly, InsertResult::copiedOnly,
     CommitAnswer::composing, true,
     "the user typed \"ka\" first, which Mozc shows as an unconfirmed か: it is left as it is, the text waits on the "
     "Wayland clipboard, and once the user confirms and pastes the field holds か and the text"},
};

const std::vector<Method> methods = {Method::none, Method::fcitx5, Method::mozc, Method::ibus};
const std::vector<Manager> managers = {Manager::none, Manager::watcher};

using Cell = std::tuple<Target, Method, Manager>;

// An unconfirmed entry needs an engine that composes.
bool applies(const Target& target, Method method) { return !target.composing || method == Method::mozc; }

std::vector<Cell> cells() {
    std::vector<Cell> out;
    for (const Target& target : targets)
        for (Method method : methods)
            if (applies(target, method))
                for (Manager manager : managers) out.emplace_back(target, method, manager);
    return out;
}

std::string cellName(const Cell& cell) {
    std::string method = nameOf(std::get<1>(cell));
    std::replace(method.begin(), method.end(), '+', '_');
    return std::string(std::get<0>(cell).name) + '_' + method + '_' +
           (std::get<2>(cell) == Manager::none ? "none" : "watcher");
}

// The cell's place in the table: the order of the lists above.
int cellIndex(const Cell& cell) {
    int target = 0;
    while (target < int(targets.size()) && QLatin1String(targets[std::size_t(target)].name) != QLatin1String(std::get<0>(cell).name))
        ++target;
    return (target * int(methods.size()) + int(std::get<1>(cell))) * int(managers.size()) + int(std::get<2>(cell));
}

QString shown(QString text) {
    return text.replace(u'\\', QLatin1String("\\\\")).replace(u'\n', QLatin1String("\\n")).replace(u'|', QLatin1String("\\|"));
}

struct Row {
    QString result = QStringLiteral("not reached"), text = QStringLiteral("not reached"),
            clipboard = QStringLiteral("not reached"), readBack = QStringLiteral("not reached");
};

const char tableHeader[] = "| target | IM | manager | result | text exact | clipboard | read-back |\n"
                           "|---|---|---|---|---|---|---|\n";

const char tableNotes[] =
    "- Every target is a native Wayland client on headless sway 1.7 (XWayland beside it; this process, as the "
    "application, is an X client of it). \"clipboard\" is the Wayland clipboard, which held the user's copy before; "
    "the X clipboard is checked untouched in every cell.\n"
    "- A text that no input method takes goes on the Wayland clipboard (copiedOnly): neither the X clipboard nor a "
    "keystroke reaches a native window. \"once the user pasted\" is the user's Ctrl+V (Ctrl+Shift+V in foot) typed on "
    "the seat's keyboard.\n"
    "- GTK fields take fcitx5's text through GTK's text-input module, sway's relay and fcitx5's input-method v2 "
    "frontend; Mozc's server runs as the compositor's user, since it refuses root.\n"
    "- wl-paste --watch honours none of the markers our clipboard data carries: a text left on the clipboard for "
    "the user is kept in its history; one the input method committed never reaches it.\n"
    "- IBus (1.5.27) reaches Wayland programs on sway only through the toolkits' modules over its own bus; it runs "
    "here as root with a keyboard layout as the user's engine (ibus-mozc refuses root).\n";

// Each cell runs in a process of its own: its row goes to a file of its own, and the table is
// made again from every row there is, under a lock.
void writeTable(const Cell& cell, const QString& line) {
    const QDir rows(QStringLiteral(SORANE_TABLE_DIR "/rows"));
    rows.mkpath(QStringLiteral("."));
    QLockFile lock(QStringLiteral(SORANE_TABLE_DIR "/table.lock"));
    if (!lock.lock()) return;
    auto rowFile = [&](const Cell& each) {
        return rows.filePath(QStringLiteral("%1.row").arg(cellIndex(each), 3, 10, QLatin1Char('0')));
    };
    QFile row(rowFile(cell));
    if (row.open(QIODevice::WriteOnly)) row.write(line.toUtf8());
    row.close();
    QByteArray table = tableHeader;
    for (const Cell& each : cells()) {
        QFile file(rowFile(each));
        if (file.open(QIODevice::ReadOnly)) {
            table += file.readAll();
            continue;
        }
        table += QStringLiteral("| %1 | %2 | %3 | not run | | | |\n")
                     .arg(QLatin1String(std::get<0>(each).name), QLatin1String(nameOf(std::get<1>(each))),
                          QLatin1String(nameOf(std::get<2>(each))))
                     .toUtf8();
    }
    table += "\n";
    table += tableNotes;
    for (const Target& target : targets)
        if (target.note) table += QByteArray("- ") + target.name + ": " + target.note + "\n";
    QFile out(QStringLiteral(SORANE_TABLE_DIR "/wayland_apps_table.md"));
    if (out.open(QIODevice::WriteOnly)) out.write(table);
}

// The application's input method, with what it answered last, for the table.
class AnsweringInputMethod final : public InputMethod {
public:
    explicit AnsweringInputMethod(std::unique_ptr<InputMethod> method) : method_(std::move(method)) {}
    QCoro::Task<CommitAnswer> commit(QString text) override {
        last = co_await method_->commit(std::move(text));
        co_return *last;
    }
    std::optional<CommitAnswer> last;

private:
    std::unique_ptr<InputMethod> method_;
};

// evdev codes of the keys the user types.
constexpr int leftControl = 29, leftShift = 42, keyV = 47, keyK = 37, keyA = 30, enter = 28;

class WaylandApps : public ::testing::TestWithParam<Cell> {
protected:
    const Target& target() const { return std::get<0>(GetParam()); }
    Method method() const { return std::get<1>(GetParam()); }
    Manager manager() const { return std::get<2>(GetParam()); }

    void SetUp() override {
        Desktop& desktop = Desktop::instance();
        if (!desktop.ready() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            GTEST_SKIP() << "no Wayland desktop: " << desktop.whyNot().toStdString();
#ifndef SORANE_WAYLAND_KEYBOARD
        GTEST_SKIP() << "the Wayland keyboard is not built (libxkbcommon-dev)";
#else
        QStringList programs = {QStringLiteral("wl-copy"), QStringLiteral("wl-paste"), QStringLiteral("python3")};
        if (target().kind == Kind::terminal) programs << QStringLiteral("foot");
        for (const QString& program : programs)
            if (QStandardPaths::findExecutable(program).isEmpty())
                GTEST_SKIP() << program.toStdString() << " is not installed (scripts/test-packages.txt)";
        if (target().kind == Kind::qt && !QFile::exists(QStringLiteral(SORANE_QT_FIELD)))
            GTEST_SKIP() << "the Qt field is not built";
        recording_ = true;
        keyboard_ = std::make_unique<Helper>(QStringLiteral(SORANE_WAYLAND_KEYBOARD), QStringList{});
        ASSERT_EQ(keyboard_->readReply(), QByteArray("ready")) << "the virtual keyboard did not start";
#endif
        if (target().readsBack()) desktop.waitForAccessibility();
        if (isFcitx5(method())) {
            ASSERT_NO_FATAL_FAILURE(startFcitx5());
        } else if (method() == Method::ibus) {
#ifndef SORANE_IBUS_COMPONENTS
            GTEST_SKIP() << "the IBus engine was not built (libibus-1.0-dev is not installed)";
#else
            const QString why = ibus_.start(dir_.path(), QStringLiteral(SORANE_IBUS_COMPONENTS), Desktop::instance().logFile());
            if (!why.isEmpty()) GTEST_SKIP() << "no IBus here: " << why.toStdString();
            ASSERT_TRUE(ibus_.setEngine(QStringLiteral("xkb:us::eng")));
#endif
        }
        if (IsSkipped()) return;
        // As the application has them: fcitx5, else IBus.
        auto ibus = std::make_shared<IBusInputMethod>(
            IBusInputMethod::Options{.environment = QProcessEnvironment::systemEnvironment(), .timeout = 10s});
        if (method() == Method::ibus) {
            ASSERT_TRUE(QCoro::waitFor(ibus->connectToDaemon()));
        }
        inputMethod_ = std::make_unique<AnsweringInputMethod>(
            std::make_unique<InputMethodChain>(std::vector<std::shared_ptr<InputMethod>>{
                std::make_shared<Fcitx5InputMethod>(QDBusConnection::sessionBus()), ibus}));
        inserter_ = std::make_unique<TextInserter>(pasteboard_, [] { return true; }, keystroke_, 500ms, SystemClock::shared(),
                                                   nullptr, inputMethod_.get(), &nativeClipboard_);

        if (manager() == Manager::watcher) {
            manager_.setStandardErrorFile(dir_.filePath(QStringLiteral("manager.log")));
            manager_.start(QStringLiteral("wl-paste"),
                           {QStringLiteral("--watch"), QStringLiteral("sh"), QStringLiteral("-c"),
                            QStringLiteral("cat >> '%1'; echo >> '%1'").arg(historyFile())});
            ASSERT_TRUE(manager_.waitForStarted(5000));
        }
        // The user's copy in a Wayland program, which a manager keeps once it watches.
        ASSERT_TRUE(copyOnWayland(usersCopy));
        if (manager() == Manager::watcher) {
            ASSERT_TRUE(waitUntil([&] { return history().contains(usersCopy); }, 10000))
                << "wl-paste --watch did not see the user's copy: " << fileBytes(QStringLiteral("manager.log")).toStdString();
        }
    }

    void TearDown() override {
        stopProcess(app_);
        stopProcess(manager_);
        field_.reset();
        testing::stopProcess(fcitx5_);
        testing::stopProcess(mozcServer_);
        inserter_.reset();
        inputMethod_.reset();
        ibus_.stop();
        keyboard_.reset();
        if (!recording_) return;
        const QString line = QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 |\n")
                                 .arg(QLatin1String(target().name), QLatin1String(nameOf(method())),
                                      QLatin1String(nameOf(manager())), row_.result, row_.text, row_.clipboard, row_.readBack);
        std::cout << tableHeader << line.toStdString();
        writeTable(GetParam(), line);
    }

    // fcitx5 with its Wayland frontends, the frontend of the toolkits' modules and our addon, as
    // the compositor's user; with Mozc the only input method of its group, so every field gets it.
    void startFcitx5() {
        const QString addonDir = QStringLiteral(SORANE_FCITX5_ADDON_DIR);
        if (QStandardPaths::findExecutable(QStringLiteral("fcitx5")).isEmpty()) GTEST_SKIP() << "fcitx5 is not installed";
        if (!QFile::exists(addonDir + QStringLiteral("/sorane-fcitx5.so"))) GTEST_SKIP() << "the fcitx5 addon is not built";
        const QString mozcAddon = QStringLiteral("/usr/lib/x86_64-linux-gnu/fcitx5/fcitx5-mozc.so");
        if (method() == Method::mozc && (!QFile::exists(mozcAddon) || !QFile::exists(QStringLiteral("/usr/lib/mozc/mozc_server"))))
            GTEST_SKIP() << "Mozc for fcitx5 is not installed (fcitx5-mozc, mozc-server)";
        const QString run = Desktop::instance().sway().runtimeDirectory();
        struct stat owner{};
        ASSERT_EQ(::stat(QFile::encodeName(run).constData(), &owner), 0);
        const QString home = run + QStringLiteral("/fcitx5-home");
        QDir().mkpath(home + QStringLiteral("/config/fcitx5"));
        QDir().mkpath(home + QStringLiteral("/data"));
        if (method() == Method::mozc) {
            QFile profile(home + QStringLiteral("/config/fcitx5/profile"));
            ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
            profile.write("[Groups/0]\nName=Default\nDefault Layout=us\nDefaultIM=mozc\n\n"
                          "[Groups/0/Items/0]\nName=mozc\nLayout=\n\n[GroupOrder]\n0=Default\n");
        }
        for (const QString& path : {home, home + QStringLiteral("/config"), home + QStringLiteral("/config/fcitx5"),
                                    home + QStringLiteral("/config/fcitx5/profile"), home + QStringLiteral("/data")})
            if (QFile::exists(path)) {
                ASSERT_EQ(::chown(QFile::encodeName(path).constData(), owner.st_uid, owner.st_gid), 0);
            }

        QStringList addons = {QStringLiteral("dbus"), QStringLiteral("dbusfrontend"), QStringLiteral("wayland"),
                              QStringLiteral("waylandim"), QStringLiteral("keyboard"), QStringLiteral("sorane")};
        if (method() == Method::mozc) addons << QStringLiteral("mozc");
        QStringList asUser;
        if (::getuid() != owner.st_uid)
            asUser << QStringLiteral("setpriv") << QStringLiteral("--reuid=%1").arg(owner.st_uid)
                   << QStringLiteral("--regid=%1").arg(owner.st_gid) << QStringLiteral("--clear-groups")
                   << QStringLiteral("--pdeathsig=TERM");
        asUser << QStringLiteral("env") << QStringLiteral("-i") << QStringLiteral("PATH=/usr/local/bin:/usr/bin:/bin")
               << QStringLiteral("LANG=C.UTF-8") << QStringLiteral("HOME=") + home
               << QStringLiteral("XDG_CONFIG_HOME=") + home + QStringLiteral("/config")
               << QStringLiteral("XDG_DATA_HOME=") + home + QStringLiteral("/data")
               << QStringLiteral("XDG_RUNTIME_DIR=") + run;
        // Mozc's server runs in the user's session before a field asks for it. Left to fcitx5's
        // engine to start, now and then it does not come up (2 of 14 starts at once here) and
        // the engine holds fcitx5 for its 20 s wait.
        if (method() == Method::mozc) {
            mozcServer_ = testing::spawn(QStringList(asUser) << QStringLiteral("/usr/lib/mozc/mozc_server"), -1,
                                         Desktop::instance().logFile());
            ASSERT_GT(mozcServer_, 0) << "mozc_server did not start";
            if (!waitUntil([&] { return QFile::exists(home + QStringLiteral("/config/mozc/.session.ipc")); }, 10000))
                GTEST_SKIP() << "Mozc's server did not come up: " << serversLog();
        }
        QStringList arguments = asUser;
        arguments
                  << QStringLiteral("XDG_DATA_DIRS=%1:/usr/share").arg(QStringLiteral(SORANE_FCITX5_DATA_DIR))
                  << QStringLiteral("FCITX_ADDON_DIRS=%1:/usr/lib/x86_64-linux-gnu/fcitx5").arg(addonDir)
                  << QStringLiteral("WAYLAND_DISPLAY=") + QString::fromLocal8Bit(Desktop::instance().sway().waylandDisplay())
                  << QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS")
                  << QStringLiteral("fcitx5") << QStringLiteral("--disable=all")
                  << QStringLiteral("--enable=") + addons.join(u',');
        fcitx5_ = testing::spawn(arguments, -1, Desktop::instance().logFile());
        ASSERT_GT(fcitx5_, 0) << "fcitx5 did not start";
        Fcitx5InputMethod probe(QDBusConnection::sessionBus());
        if (!waitUntil([&] { return QCoro::waitFor(probe.commit(QStringLiteral("x"))) != CommitAnswer::unavailable; }, 15000)) {
            GTEST_SKIP() << "fcitx5 did not come up with the addon: " << serversLog();
        }
    }

    // Whether IBus has an input context of the target focused (its own placeholder while none has).
    bool ibusFocused() {
        const QDBusMessage reply = ibus_.bus().call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.IBus"), QStringLiteral("/org/freedesktop/IBus"), QStringLiteral("org.freedesktop.IBus"),
            QStringLiteral("CurrentInputContext")));
        const QString path = reply.arguments().value(0).value<QDBusObjectPath>().path();
        return !path.isEmpty() && path != QLatin1String("/org/freedesktop/IBus/InputContext_1");
    }

    // The input method's name for the focused field, as fcitx5 tells it.
    QString currentInputMethod() {
        const QDBusMessage reply = QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall(QStringLiteral("org.fcitx.Fcitx5"), QStringLiteral("/controller"),
                                           QStringLiteral("org.fcitx.Fcitx.Controller1"), QStringLiteral("CurrentInputMethod")),
            QDBus::Block, 2000);
        return reply.arguments().value(0).toString();
    }

    static void stopProcess(QProcess& process) {
        if (process.state() == QProcess::NotRunning) return;
        process.terminate();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(2000);
        }
    }

    QString historyFile() const { return dir_.filePath(QStringLiteral("history")); }
    QByteArray history() const { return fileBytes(QStringLiteral("history")); }
    QByteArray fileBytes(const QString& name) const {
        QFile file(dir_.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static std::string serversLog() {
        QFile log(Desktop::instance().logFile());
        return log.open(QIODevice::ReadOnly) ? log.readAll().right(3000).toStdString() : std::string();
    }

    static bool copyOnWayland(const QByteArray& text) {
        QProcess copy;
        copy.start(QStringLiteral("wl-copy"), {QStringLiteral("--type"), QStringLiteral("text/plain;charset=utf-8")});
        if (!copy.waitForStarted(5000)) return false;
        copy.write(text);
        copy.closeWriteChannel();
        return copy.waitForFinished(5000) && copy.exitCode() == 0;
    }
    static std::optional<QByteArray> waylandClipboard() {
        QProcess paste;
        paste.start(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline"), QStringLiteral("--type"),
                                                 QStringLiteral("text/plain;charset=utf-8")});
        if (!paste.waitForFinished(5000) || paste.exitCode() != 0) return std::nullopt;
        return paste.readAllStandardOutput();
    }

    void type(const std::vector<std::pair<const char*, int>>& keys) {
        for (const auto& [what, code] : keys) ASSERT_EQ(keyboard_->ask(QByteArray(what) + ' ' + QByteArray::number(code)), "ok");
    }
    // The user's paste in the target: Ctrl+V, or Ctrl+Shift+V in the terminal.
    void userPastes() {
        if (target().kind == Kind::terminal)
            type({{"press", leftControl}, {"press", leftShift}, {"tap", keyV}, {"release", leftShift}, {"release", leftControl}});
        else
            type({{"press", leftControl}, {"tap", keyV}, {"release", leftControl}});
    }

    // The target with the input method's module, started and with the focus as a user's click
    // would give it.
    void startTarget() {
        QProcessEnvironment env;
        const bool im = method() != Method::none;
        const QString ibus = QStringLiteral("ibus");
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        switch (target().kind) {
        case Kind::gtk: {
            env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
            env.insert(QStringLiteral("GTK_IM_MODULE"), method() == Method::ibus ? ibus
                                                        : im                      ? QStringLiteral("wayland")
                                                                                  : QStringLiteral("gtk-im-context-simple"));
            QStringList arguments{QStringLiteral(SORANE_GTK_FIELD)};
            if (target().multiline) arguments << QStringLiteral("multiline");
            field_ = std::make_unique<Helper>(QStringLiteral("/usr/bin/python3"), arguments, env);
            break;
        }
        case Kind::qt:
            if (im) env.insert(QStringLiteral("QT_IM_MODULE"), method() == Method::ibus ? ibus : QStringLiteral("fcitx"));
            field_ = std::make_unique<Helper>(QStringLiteral(SORANE_QT_FIELD),
                                              QStringList{QStringLiteral("-platform"), QStringLiteral("wayland")}, env);
            break;
        case Kind::terminal: {
            QProcessEnvironment all = QProcessEnvironment::systemEnvironment();
            for (const QString& key : env.keys()) all.insert(key, env.value(key));
            all.insert(QStringLiteral("HOME"), dir_.path());
            all.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.filePath(QStringLiteral("config")));
            all.remove(QStringLiteral("ASAN_OPTIONS"));
            all.remove(QStringLiteral("LSAN_OPTIONS"));
            all.remove(QStringLiteral("UBSAN_OPTIONS"));
            app_.setProcessEnvironment(all);
            app_.setStandardOutputFile(dir_.filePath(QStringLiteral("app.log")));
            app_.setStandardErrorFile(dir_.filePath(QStringLiteral("app.log")), QIODevice::Append);
            // It reads bytes as they come and keeps them.
            app_.start(QStringLiteral("foot"),
                       {QStringLiteral("sh"), QStringLiteral("-c"),
                        QStringLiteral("stty -icanon; : > '%1'; exec cat > '%2'")
                            .arg(dir_.filePath(QStringLiteral("ready")), dir_.filePath(QStringLiteral("received")))});
            ASSERT_TRUE(app_.waitForStarted(10000)) << "foot did not start";
            break;
        }
        }
        if (field_) {
            ASSERT_TRUE(field_->started() && field_->readReply() == QByteArray("ready"))
                << "the field did not start on Wayland" << (target().kind == Kind::qt ? " (qt6-wayland)" : "");
            ASSERT_EQ(field_->ask("window"), QByteArray("wayland"));
        }
        const qint64 pid = field_ ? field_->pid() : app_.processId();
        const QString command = QStringLiteral("[pid=%1] focus").arg(pid);
        ASSERT_TRUE(waitUntil([&] { return Desktop::instance().sway().command(command).has_value(); }, 10000))
            << "sway shows no window of the target; " << fileBytes(QStringLiteral("app.log")).toStdString();
        if (field_) {
            ASSERT_EQ(field_->ask("await-focus 5000"), QByteArray("yes"));
        } else {
            ASSERT_TRUE(waitUntil([&] { return QFile::exists(dir_.filePath(QStringLiteral("ready"))); }, 10000))
                << "the program in the terminal did not start";
        }
        ASSERT_TRUE(nativeClipboard_.holdsFocus()) << "an X window has the focus";
        // The input context follows the window's focus a little later.
        if (isFcitx5(method())) {
            ASSERT_TRUE(waitUntil([&] { return QCoro::waitFor(inputMethod_->commit(QString())) == CommitAnswer::delivered; }, 10000))
                << "the input method's focus never came to the target: " << serversLog();
        } else if (method() == Method::ibus && target().kind != Kind::terminal) {
            ASSERT_TRUE(waitUntil([&] { return ibusFocused(); }, 10000))
                << "IBus's focus never came to the target: " << serversLog();
        }
        if (method() == Method::mozc) {
            const QString current = currentInputMethod();
            if (current != QLatin1String("mozc")) GTEST_SKIP() << "Mozc did not load (" << current.toStdString() << "): " << serversLog();
        }
    }

    // What the target holds as its own content.
    QString content() {
        if (field_) {
            const auto reply = field_->ask("text");
            return reply && reply->startsWith("text") ? QString::fromUtf8(QByteArray::fromBase64(reply->mid(4).trimmed()))
                                                      : QStringLiteral("<no answer>");
        }
        return QString::fromUtf8(fileBytes(QStringLiteral("received")));
    }
    QString preedit() {
        const auto reply = field_ ? field_->ask("preedit") : std::nullopt;
        return reply && reply->startsWith("preedit") ? QString::fromUtf8(QByteArray::fromBase64(reply->mid(7).trimmed()))
                                                     : QString();
    }
    // The content once it is what is wanted, or what it is after the wait; then, had a second
    // copy followed, that too.
    QString arrived(const QString& wanted) {
        QString now;
        waitUntil([&] { return (now = content()) == wanted; }, 10000);
        if (now != wanted) return now;
        waitUntil([] { return false; }, 300);
        return content();
    }

    QTemporaryDir dir_;
    std::unique_ptr<Helper> keyboard_, field_;
    QProcess app_, manager_;
    pid_t fcitx5_ = -1, mozcServer_ = -1;
    testing::IBusDaemon ibus_;
    bool recording_ = false;
    Row row_;
    QtPasteboard pasteboard_;
    XTestPaste xPaste_;
    testing::FakePasteKeystroke keystroke_;
    WaylandClipboard nativeClipboard_{true, [this] { return xPaste_.focusedWindow().window != 0; }};
    std::unique_ptr<AnsweringInputMethod> inputMethod_;
    std::unique_ptr<TextInserter> inserter_;
};

TEST_P(WaylandApps, ReceivesTheTextOnceAndTheClipboardIsTheUsers) {
    const Target& target = this->target();
    const QString& text = target.text;
    const InsertResult expected = target.expected(method());
    ASSERT_NO_FATAL_FAILURE(startTarget());
    if (IsSkipped()) return;

    // The user's unconfirmed entry: "ka", which Mozc shows as か.
    QString entry;
    if (target.composing) {
        ASSERT_NO_FATAL_FAILURE(type({{"tap", keyK}, {"tap", keyA}}));
        // ｋ first, then か once the second key has made a kana of it.
        ASSERT_TRUE(waitUntil([&] { return (entry = preedit()) == QStringLiteral("か"); }, 10000))
            << "Mozc shows no unconfirmed か but «" << entry.toStdString() << "»";
        ASSERT_EQ(content(), QString()) << "Mozc confirmed the entry by itself";
    }

    const long xChanges = pasteboard_.changeCount();
    const InsertResult result = QCoro::waitFor(inserter_->insert(text));
    row_.result = caseName(result);
    if (result != InsertResult::committed && method() != Method::none && inputMethod_->last)
        row_.result += QStringLiteral(" (IM: %1)").arg(caseName(*inputMethod_->last));
    if (result != expected) row_.result += QStringLiteral(", expected %1").arg(caseName(expected));
    EXPECT_EQ(result, expected);
    if (const auto answer = target.answer(method())) {
        EXPECT_EQ(inputMethod_->last, answer);
    }
    EXPECT_TRUE(keystroke_.sent.empty()) << "a keystroke was sent to a native window";

    QString before;  // what the field holds before the text, once the user has done with it
    if (result == InsertResult::copiedOnly) {
        // Nothing has arrived, and the text waits on the Wayland clipboard for the user's paste.
        waitUntil([] { return false; }, 300);
        const QString early = content();
        EXPECT_EQ(early, QString()) << "something arrived without the user's paste";
        const auto waiting = waylandClipboard();
        row_.clipboard = waiting == text.toUtf8() ? QStringLiteral("holds the text") : QStringLiteral("NO: the text is not there");
        EXPECT_EQ(waiting, text.toUtf8());
        if (target.composing) {
            const QString still = preedit();
            EXPECT_EQ(still, entry) << "the unconfirmed entry changed";
            row_.clipboard += still == entry ? QStringLiteral("; the entry か untouched") : QStringLiteral("; NO: the entry changed");
            // The user confirms the entry, then pastes.
            ASSERT_NO_FATAL_FAILURE(type({{"tap", enter}}));
            EXPECT_TRUE(waitUntil([&] { return !content().isEmpty() && preedit().isEmpty(); }, 5000));
            before = content();
        }
        ASSERT_NO_FATAL_FAILURE(userPastes());
    }
    const QString got = arrived(before + text);
    row_.text = got == before + text ? QStringLiteral("yes") : QStringLiteral("no: «%1»").arg(shown(got));
    if (result == InsertResult::copiedOnly) row_.text += QStringLiteral(", once the user pasted");
    if (!before.isEmpty()) row_.text += QStringLiteral(" after «%1»").arg(before);
    EXPECT_EQ(got, before + text);

    if (result == InsertResult::committed) {
        const auto clipboard = waylandClipboard();
        row_.clipboard = clipboard == usersCopy ? QStringLiteral("untouched")
                                                : QStringLiteral("NO: «%1»").arg(shown(QString::fromUtf8(clipboard.value_or("<none>"))));
        EXPECT_EQ(clipboard, usersCopy);
    }
    const bool xUntouched = pasteboard_.changeCount() == xChanges;
    if (!xUntouched) row_.clipboard += QStringLiteral("; NO: the X clipboard changed");
    EXPECT_TRUE(xUntouched);

    if (manager() == Manager::watcher) {
        auto kept = [&] { return history().contains(text.toUtf8()); };
        if (result == InsertResult::committed) {
            EXPECT_FALSE(kept()) << "the watcher saw the committed text";
            row_.clipboard += kept() ? QStringLiteral("; NO: in the history") : QStringLiteral("; not in the history");
        } else {
            row_.clipboard += waitUntil(kept, 2000) ? QStringLiteral("; kept in the history") : QStringLiteral("; not in the history");
        }
    }

    if (!target.readsBack()) {
        row_.readBack = QStringLiteral("none (no accessible text)");
        return;
    }
    if (const QString why = Desktop::instance().accessibilityWhyNot(); !why.isEmpty()) {
        row_.readBack = QStringLiteral("not checked: ") + why;
        // Only a machine without AT-SPI has none.
        EXPECT_FALSE(Desktop::instance().accessibilityInstalled()) << why.toStdString();
        return;
    }
    AtspiAccessibility accessibility(Desktop::instance().sway().xDisplay());
    const QString wanted = before + text;
    ElementHandle element;
    waitUntil(
        [&] {
            element = accessibility.focusedElement();
            return element && accessibility.text(element) == wanted && accessibility.selectedLocationUtf16(element) == wanted.size();
        },
        5000);
    const auto readText = element ? accessibility.text(element) : std::nullopt;
    const auto caret = element ? accessibility.selectedLocationUtf16(element) : std::nullopt;
    row_.readBack = readText == wanted && caret == wanted.size()
                        ? QStringLiteral("yes")
                        : QStringLiteral("no: %1 at %2").arg(shown(readText.value_or(QStringLiteral("<none>"))),
                                                              caret ? QString::number(*caret) : QStringLiteral("-"));
    EXPECT_EQ(readText, wanted);
    EXPECT_EQ(caret, wanted.size());
}

INSTANTIATE_TEST_SUITE_P(Apps, WaylandApps, ::testing::ValuesIn(cells()),
                         [](const ::testing::TestParamInfo<Cell>& info) { return cellName(info.param); });

}  // namespace
}  // namespace sorane

// The whole process lives on the case's Wayland desktop: the compositor and the buses start
// before the application, which is an X client of XWayland as the real one is.
QCoreApplication* soraneCreateApplication(int& argc, char** argv) {
    if (GTEST_FLAG_GET(list_tests)) return new QCoreApplication(argc, argv);
    auto& desktop = sorane::Desktop::instance();
    desktop.start();
    if (!desktop.ready()) return new QCoreApplication(argc, argv);
    return new QGuiApplication(argc, argv);
}

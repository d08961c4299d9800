#pragma once

// A private desktop for the entry and tray tests: Xvfb, a session bus of our own, the processes
// under test with a fresh home each, and what the test reads back from X.

#include "fakes/session_bus.h"
#include "fakes/status_notifier_host.h"
#include "fakes/xvfb_server.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <memory>
#include <optional>

namespace sorane::testing {

// Whether log lines reach standard error here (they go to the journal where one runs).
inline bool logGoesToStandardError() { return access("/run/systemd/journal/socket", W_OK) != 0; }

// A program under test with its output collected line by line.
class AppProcess {
public:
    AppProcess() {
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] {
            out_ += QString::fromUtf8(process_.readAllStandardOutput());
        });
        QObject::connect(&process_, &QProcess::readyReadStandardError, [this] {
            err_ += QString::fromUtf8(process_.readAllStandardError());
        });
    }
    ~AppProcess() { stop(); }

    void start(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment) {
        process_.setProcessEnvironment(environment);
        process_.start(program, arguments);
    }

    // Where the output stands now, to look only at what comes after.
    qsizetype mark() const { return out_.size(); }
    // Waits until the output after the mark holds the line (a whole line), or the deadline passes.
    bool waitForLine(const QString& line, qsizetype from = 0, int timeoutMs = 10000) {
        return QTest::qWaitFor([&] { return linesSince(from).contains(line); }, timeoutMs);
    }
    QStringList linesSince(qsizetype from) const { return out_.mid(from).split(u'\n'); }
    bool waitForError(const QString& needle, int timeoutMs = 10000) {
        return QTest::qWaitFor([&] { return err_.contains(needle); }, timeoutMs);
    }
    // A command of the tray helper, answered by "ok <command>".
    bool command(const QString& line) {
        const qsizetype from = mark();
        process_.write((line + u'\n').toUtf8());
        return waitForLine(QStringLiteral("ok ") + line.section(u' ', 0, 0), from);
    }
    bool waitForExit(int timeoutMs = 15000) {
        return process_.state() == QProcess::NotRunning || process_.waitForFinished(timeoutMs);
    }
    void stop() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    QProcess& process() { return process_; }
    const QString& output() const { return out_; }
    const QString& errors() const { return err_; }

private:
    QProcess process_;
    QString out_;
    QString err_;
};

// A top-level window as X knows it.
struct XWindow {
    unsigned long id = 0;
    QString title;
    bool viewable = false;
};

// What the test asks the X server directly, on a connection of its own.
class XProbe {
public:
    explicit XProbe(const QByteArray& display) : display_(XOpenDisplay(display.constData())) {
        // Windows come and go between two requests; a request about a gone one just fails.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~XProbe() {
        if (display_) XCloseDisplay(display_);
    }
    XProbe(const XProbe&) = delete;
    XProbe& operator=(const XProbe&) = delete;
    bool isOpen() const { return display_ != nullptr; }

    std::vector<XWindow> topLevelWindows() {
        std::vector<XWindow> out;
        if (!display_) return out;
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return out;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(display_, children[i], &attributes)) continue;
            out.push_back({children[i], title(children[i]), attributes.map_state == IsViewable});
        }
        if (children) XFree(children);
        return out;
    }

    // The viewable top-level window with this title.
    std::optional<XWindow> viewable(const QString& title) {
        for (const XWindow& window : topLevelWindows())
            if (window.viewable && window.title == title) return window;
        return std::nullopt;
    }

    bool waitForViewable(const QString& title, int timeoutMs = 10000) {
        return QTest::qWaitFor([&] { return viewable(title).has_value(); }, timeoutMs);
    }

    // The top-level window that holds the input focus (the focus may sit on a child of it).
    unsigned long focusedTopLevel() {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        for (Window w = focus; w && w != PointerRoot;) {
            Window root = 0, parent = 0;
            Window* children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(display_, w, &root, &parent, &children, &count)) return 0;
            if (children) XFree(children);
            if (parent == root) return w;
            w = parent;
        }
        return 0;
    }

    // A viewable window below the top level (an icon docked in a tray) whose class names the program.
    std::optional<XWindow> dockedWindowOf(const QByteArray& className) {
        if (!display_) return std::nullopt;
        return findDocked(DefaultRootWindow(display_), className, 0);
    }

    // What the window shows on the screen, read from the root window (so with what shows
    // through it), for true-colour screens.
    QImage imageOf(unsigned long window) {
        XWindowAttributes attributes{};
        if (!display_ || !XGetWindowAttributes(display_, window, &attributes) || attributes.width <= 0) return {};
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
        XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, unsigned(attributes.width),
                                  unsigned(attributes.height), AllPlanes, ZPixmap);
        if (!image) return {};
        QImage out(attributes.width, attributes.height, QImage::Format_RGB32);
        for (int row = 0; row < attributes.height; ++row)
            for (int column = 0; column < attributes.width; ++column)
                out.setPixel(column, row, static_cast<QRgb>(XGetPixel(image, column, row)) | 0xff000000u);
        XDestroyImage(image);
        return out;
    }

    bool selectionHasOwner(const char* selection) {
        return XGetSelectionOwner(display_, XInternAtom(display_, selection, False)) != 0;
    }

    // A click of the first button at the middle of the window, through XTest.
    void click(unsigned long window) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display_, window, &attributes);
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display_, window, DefaultRootWindow(display_), attributes.width / 2, attributes.height / 2,
                              &x, &y, &child);
        XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        XSync(display_, False);
    }

    void focus(unsigned long window) {
        XSetInputFocus(display_, window, RevertToParent, CurrentTime);
        XSync(display_, False);
    }

private:
    std::optional<XWindow> findDocked(Window window, const QByteArray& className, int depth) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, window, &root, &parent, &children, &count)) return std::nullopt;
        std::optional<XWindow> found;
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(display_, children[i], &attributes) || attributes.map_state != IsViewable) continue;
            XClassHint hint{};
            if (depth > 0 && XGetClassHint(display_, children[i], &hint)) {
                if (className == hint.res_class || className == hint.res_name) found = XWindow{children[i], {}, true};
                XFree(hint.res_name);
                XFree(hint.res_class);
            }
            if (!found) found = findDocked(children[i], className, depth + 1);
        }
        if (children) XFree(children);
        return found;
    }

    QString title(Window window) {
        const Atom netName = XInternAtom(display_, "_NET_WM_NAME", False);
        const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        QString out;
        if (XGetWindowProperty(display_, window, netName, 0, 1024, False, utf8, &type, &format, &items, &after, &data) ==
                Success &&
            data) {
            out = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(items));
        }
        if (data) XFree(data);
        return out;
    }

    Display* display_;
};

// Xvfb and a session bus for one test suite, and a fresh home for each process.
class PrivateDesktop {
public:
    bool start(QString* why) {
        if (!directory_.isValid()) return fail(why, QStringLiteral("no temporary directory"));
        if (!xvfb_.start(15000, directory_.filePath(QStringLiteral("xvfb.log")))) return fail(why, xvfb_.error());
        if (!bus_.start(directory_.path(), directory_.filePath(QStringLiteral("bus.log")))) return fail(why, bus_.error());
        return true;
    }

    QDBusConnection connect(const QString& name) {
        return QDBusConnection::connectToBus(QString::fromUtf8(bus_.address()), name);
    }

    // The environment of a process under test: our display and bus, a home of its own, no
    // sound server, and the test harness's marker unless told otherwise.
    QProcessEnvironment environment(const QString& home, bool testHarness = true) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        QDir().mkpath(home);
        env.insert(QStringLiteral("DISPLAY"), QString::fromUtf8(xvfb_.displayName()));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(bus_.address()));
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
        env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + home + QStringLiteral("/no-sound-server"));
        env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("XDG_SESSION_TYPE"));
        env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
        env.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
        if (testHarness) env.insert(QStringLiteral("XCTestConfigurationFilePath"), QStringLiteral("/dev/null"));
        else env.remove(QStringLiteral("XCTestConfigurationFilePath"));
        return env;
    }

    QString newHome() {
        return directory_.filePath(QStringLiteral("home-%1").arg(++homes_));
    }

    const QByteArray& display() const { return xvfb_.displayName(); }
    XvfbServer& xvfb() { return xvfb_; }

private:
    static bool fail(QString* why, const QString& text) {
        if (why) *why = text;
        return false;
    }

    QTemporaryDir directory_;
    XvfbServer xvfb_;
    PrivateSessionBus bus_;
    int homes_ = 0;
};

}  // namespace sorane::testing

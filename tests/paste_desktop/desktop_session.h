#pragma once

// A private desktop for end-to-end tests and benchmarks: an Xvfb server on a free display,
// a session bus of our own and the accessibility bus, all in one temporary directory and
// all stopped by process id. Header-only so that a benchmark can use it as well.

#include "fakes/accessibility_bus.h"
#include "fakes/session_bus.h"
#include "fakes/xvfb_server.h"

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <optional>

namespace sorane::desktop {

class Session {
public:
    static Session& instance() {
        static Session session;
        return session;
    }

    // Before the application exists: the X server and the buses, and the environment that
    // points this process and its children at them.
    void start() {
        if (!directory_.isValid()) return fail("no temporary directory");
        if (!xvfb_.start(15000, logFile(), QStringLiteral("800x600x24"))) return fail(xvfb_.error().toUtf8().constData());
        display_ = xvfb_.displayName();
        qputenv("DISPLAY", display_);
        qunsetenv("WAYLAND_DISPLAY");
        qputenv("XDG_SESSION_TYPE", "x11");
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("GSETTINGS_BACKEND", "memory");
        qputenv("XDG_RUNTIME_DIR", directory_.path().toLocal8Bit());
        qunsetenv("AT_SPI_BUS_ADDRESS");
        qunsetenv("NO_AT_BRIDGE");
        xReady_ = true;

        if (!bus_.start(directory_.path(), logFile())) return note(bus_.error().toUtf8().constData());
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus_.address());
        busReady_ = true;

        const QString launcher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
        if (!QFile::exists(launcher)) return note("at-spi-bus-launcher is not installed");
        launcher_ = testing::spawn({launcher, QStringLiteral("--launch-immediately")}, -1, logFile());
        if (launcher_ <= 0) note("at-spi-bus-launcher did not start");
    }

    // With the application: waits until the accessibility bus and its registry answer.
    void waitForAccessibilityBus() {
        if (!busReady_ || launcher_ <= 0) return;
        const QString why = testing::waitForAccessibilityRegistry(QDBusConnection::sessionBus(), QDeadlineTimer(20000));
        accessibilityReady_ = why.isEmpty();
        if (!accessibilityReady_) note(why.toUtf8().constData());
    }

    void stop() {
        testing::stopProcess(launcher_);
        bus_.stop();
        xvfb_.stop();
    }
    ~Session() { stop(); }

    bool xReady() const { return xReady_; }
    bool busReady() const { return busReady_; }
    bool accessibilityReady() const { return accessibilityReady_; }
    const QByteArray& display() const { return display_; }
    const QString& whyNot() const { return whyNot_; }
    QString path() const { return directory_.path(); }
    // What the servers said, for a failing test's message.
    QString logFile() const { return directory_.filePath(QStringLiteral("servers.log")); }

private:
    Session() = default;
    void fail(const char* why) { whyNot_ = QString::fromUtf8(why); }
    void note(const char* why) {
        if (whyNot_.isEmpty()) whyNot_ = QString::fromUtf8(why);
    }

    QTemporaryDir directory_;
    testing::XvfbServer xvfb_;
    testing::PrivateSessionBus bus_;
    pid_t launcher_ = -1;
    bool xReady_ = false, busReady_ = false, accessibilityReady_ = false;
    QByteArray display_;
    QString whyNot_;
};

// Runs the event loop until holds() or the deadline. holds() is looked at after the events of
// each turn, and at least every 20 ms: some news (accessibility events) has no signal to wait on.
inline bool waitUntil(const std::function<bool()>& holds, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!holds()) {
        if (deadline.hasExpired()) return false;
        QEventLoop loop;
        QTimer::singleShot(int(std::min<qint64>(20, deadline.remainingTime())), &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// As waitUntil, woken at once by any clipboard change this process hears of.
inline bool waitForClipboardChange(const std::function<bool()>& holds, int timeoutMs = 5000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!holds()) {
        if (deadline.hasExpired()) return false;
        QEventLoop loop;
        QTimer::singleShot(int(std::min<qint64>(100, deadline.remainingTime())), &loop, &QEventLoop::quit);
        QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// A helper program speaking a line protocol on its standard input and output. Waiting for an
// answer keeps this process's event loop running, since the helper may be asking us for the
// clipboard meanwhile.
class Helper {
public:
    Helper(const QString& program, const QStringList& arguments, const QProcessEnvironment& extra = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& key : extra.keys()) env.insert(key, extra.value(key));
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(program, arguments);
        started_ = process_.waitForStarted(10000);
    }
    ~Helper() { stop(); }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    bool started() const { return started_; }
    qint64 pid() const { return process_.processId(); }
    QProcess& process() { return process_; }

    std::optional<QByteArray> readReply(int timeoutMs = 10000) {
        QDeadlineTimer deadline(timeoutMs);
        while (!process_.canReadLine()) {
            if (deadline.hasExpired() || process_.state() != QProcess::Running) return std::nullopt;
            QEventLoop loop;
            QTimer::singleShot(5, &loop, &QEventLoop::quit);
            QObject::connect(&process_, &QProcess::readyReadStandardOutput, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return process_.readLine().trimmed();
    }

    std::optional<QByteArray> ask(const QByteArray& command, int timeoutMs = 10000) {
        process_.write(command + '\n');
        return readReply(timeoutMs);
    }

    void stop() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.closeWriteChannel();
        if (!process_.waitForFinished(2000)) {
            process_.kill();
            process_.waitForFinished(2000);
        }
    }

private:
    QProcess process_;
    bool started_ = false;
};

}  // namespace sorane::desktop

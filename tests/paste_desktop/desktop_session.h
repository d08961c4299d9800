#pragma once

// A private desktop for end-to-end tests and benchmarks: an Xvfb server on a free display,
// a session bus of our own and the accessibility bus, all in one temporary directory and
// all stopped by process id. Header-only so that a benchmark can use it as well.

#include <QByteArray>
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

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <vector>

namespace sorane::desktop {

// Starts a program, its output going to logFile. Every descriptor without close-on-exec is
// inherited, which is how a server gets the pipe for its answer. The child is told to end
// when this process dies, so that a crashed test leaves no server behind. -1 on failure.
inline pid_t spawn(const QStringList& arguments, int closeFd, const QString& logFile) {
    const QByteArray program = QStandardPaths::findExecutable(arguments.first()).toLocal8Bit();
    if (program.isEmpty()) return -1;
    std::vector<QByteArray> storage;
    for (const QString& a : arguments) storage.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    const QByteArray log = logFile.toLocal8Bit();
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // In the child: only calls that are safe after fork.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    if (closeFd >= 0) close(closeFd);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(log.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (in >= 0) dup2(in, 0);
    if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
    }
    execv(program.constData(), argv.data());
    _exit(127);
}

// One line from a pipe, within the time given.
inline std::optional<QByteArray> readLine(int fd, int timeoutMs) {
    QByteArray line;
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, int(std::max<qint64>(1, deadline.remainingTime()))) <= 0) continue;
        char c = 0;
        if (read(fd, &c, 1) != 1) return std::nullopt;
        if (c == '\n') return line;
        line.append(c);
    }
    return std::nullopt;
}

inline void stopProcess(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        QThread::msleep(10);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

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
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) return fail("Xvfb is not installed");
        int fds[2];
        if (pipe(fds) != 0) return fail("no pipe");
        xvfb_ = spawn({QStringLiteral("Xvfb"), QStringLiteral("-displayfd"), QString::number(fds[1]),
                             QStringLiteral("-noreset"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                             QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("800x600x24")},
                      fds[0], logFile());
        close(fds[1]);
        const auto number = xvfb_ > 0 ? readLine(fds[0], 15000) : std::nullopt;
        close(fds[0]);
        if (!number || number->trimmed().isEmpty()) return fail("Xvfb did not start");
        display_ = ':' + number->trimmed();
        qputenv("DISPLAY", display_);
        qunsetenv("WAYLAND_DISPLAY");
        qputenv("XDG_SESSION_TYPE", "x11");
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("GSETTINGS_BACKEND", "memory");
        qputenv("XDG_RUNTIME_DIR", directory_.path().toLocal8Bit());
        qunsetenv("AT_SPI_BUS_ADDRESS");
        qunsetenv("NO_AT_BRIDGE");
        xReady_ = true;

        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            return note("dbus-daemon is not installed");
        const QString config = directory_.filePath(QStringLiteral("session.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) return note("cannot write the bus configuration");
        file.write(QStringLiteral(
                       "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>\n"
                       "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                       "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                       .arg(directory_.path())
                       .toUtf8());
        file.close();
        if (pipe(fds) != 0) return note("no pipe");
        bus_ = spawn({QStringLiteral("dbus-daemon"), QStringLiteral("--nofork"),
                            QStringLiteral("--config-file=") + config,
                            QStringLiteral("--print-address=") + QString::number(fds[1])},
                     fds[0], logFile());
        close(fds[1]);
        const auto address = bus_ > 0 ? readLine(fds[0], 10000) : std::nullopt;
        close(fds[0]);
        if (!address || address->isEmpty()) return note("the session bus did not start");
        qputenv("DBUS_SESSION_BUS_ADDRESS", address->trimmed());
        busReady_ = true;

        const QString launcher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
        if (!QFile::exists(launcher)) return note("at-spi-bus-launcher is not installed");
        launcher_ = spawn({launcher, QStringLiteral("--launch-immediately")}, -1, logFile());
        if (launcher_ <= 0) note("at-spi-bus-launcher did not start");
    }

    // With the application: waits until the accessibility bus has its name on the session bus.
    void waitForAccessibilityBus() {
        if (!busReady_ || launcher_ <= 0) return;
        QDeadlineTimer deadline(10000);
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        while (bus && !deadline.hasExpired()) {
            if (bus->isServiceRegistered(QStringLiteral("org.a11y.Bus")).value()) {
                accessibilityReady_ = true;
                return;
            }
            QThread::msleep(20);
        }
        note("the accessibility bus did not come up");
    }

    void stop() {
        stopProcess(launcher_);
        stopProcess(bus_);
        stopProcess(xvfb_);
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
    pid_t xvfb_ = -1, bus_ = -1, launcher_ = -1;
    bool xReady_ = false, busReady_ = false, accessibilityReady_ = false;
    QByteArray display_;
    QString whyNot_;
};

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

/*
 * Runs a pulseaudio child process out of a temporary directory and plays samples to it. start()
 * writes the server's script and cookies, launches it with a bare environment and returns once its
 * socket, and the FIFO if there is one, exist. Clients then connect to address(), while feed()
 * hands samples to a thread that writes them to the FIFO in real time. That thread and the object
 * share just a stop flag; stop() sets it, kills the server and joins the thread, in that order.
 */
#pragma once

// A private PulseAudio server for tests and benchmarks: user mode, its own directory, a null
// sink, and (unless asked otherwise) a pipe source as the default microphone fed from a FIFO.
// Header-only so that the benchmarks can use it without the test libraries.

#include "fakes/speech_audio.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace sorane::testing {

class PulseTestServer {
public:
    struct Options {
        bool pipeSource = true;  // false: only the null sink, whose monitor becomes the default source
        int rate = 16000;
        int channels = 1;
        // Run as "nobody" and admit only holders of its cookie, which this process lacks.
        bool refuseStrangers = false;
    };

    // Delegates instead of using a default argument: the member initializers of a nested struct
    // cannot be used in one before the outer class is complete.
    PulseTestServer() : PulseTestServer(Options{}) {}
    explicit PulseTestServer(Options options) : options_(options) {}
    // A std::thread destroyed while joinable ends the program, so the feeder has to be joined
    // before the members go.
    ~PulseTestServer() { stop(); }
    PulseTestServer(const PulseTestServer&) = delete;
    PulseTestServer& operator=(const PulseTestServer&) = delete;

    // Empty when the server is up; otherwise why it is not.
    QString start() {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (program.isEmpty()) return QStringLiteral("pulseaudio is not installed");
        if (!dir_.isValid()) return QStringLiteral("no temporary directory");
        // A feeder writing while the server dies must see EPIPE, not end the process.
        ::signal(SIGPIPE, SIG_IGN);
        const QString root = dir_.path();
        for (const char* sub : {"home", "run", "config", "state"}) QDir(root).mkpath(QString::fromLatin1(sub));
        ::chmod(QFile::encodeName(root + QStringLiteral("/run")).constData(), 0700);

        // This process's cookie is its own, so it never touches the user's and never matches the server's.
        writeCookie(root + QStringLiteral("/client-cookie"));
        // This holds for the whole process and is inherited by children, so the pactl started
        // below uses the same cookie.
        qputenv("PULSE_COOKIE", QFile::encodeName(root + QStringLiteral("/client-cookie")));

        QString auth = QStringLiteral("auth-anonymous=1");
        uid_t uid = ::getuid();
        gid_t gid = ::getgid();
        if (options_.refuseStrangers) {
            const passwd* nobody = ::getpwnam("nobody");
            // Giving the files to another user and switching to that user both need root.
            if (!nobody || ::getuid() != 0) return QStringLiteral("refusing clients needs root and the user nobody");
            uid = nobody->pw_uid;
            gid = nobody->pw_gid;
            writeCookie(root + QStringLiteral("/server-cookie"));
            auth = QStringLiteral("auth-anonymous=0 auth-cookie-enabled=1 auth-cookie=%1/server-cookie").arg(root);
        }
        // The protocol module comes first, so the socket can exist before the sink and the source
        // do.
        QString script = QStringLiteral("load-module module-native-protocol-unix socket=%1/native %2\n"
                                        "load-module module-null-sink sink_name=out\n"
                                        "set-default-sink out\n")
                             .arg(root, auth);
        if (options_.pipeSource) {
            script += QStringLiteral("load-module module-pipe-source source_name=mic file=%1/mic.fifo format=s16le "
                                     "rate=%2 channels=%3\n"
                                     "set-default-source mic\n")
                          .arg(root)
                          .arg(options_.rate)
                          .arg(options_.channels);
        }
        QFile pa(root + QStringLiteral("/server.pa"));
        if (!pa.open(QIODevice::WriteOnly) || pa.write(script.toUtf8()) < 0) return QStringLiteral("cannot write server.pa");
        // Closing flushes the script to disk, which must happen before the server reads it.
        pa.close();
        // Comes after the last file is written, so that the script and the server's cookie change
        // owner too.
        if (uid != ::getuid() && !chownTree(root, uid, gid)) return QStringLiteral("cannot hand the directory to nobody");

        // Starts empty, so the server inherits nothing of the user's session except PATH.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        environment.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/run"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), root + QStringLiteral("/state"));
        environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), root + QStringLiteral("/run/pulse"));
        environment.insert(QStringLiteral("PULSE_STATE_PATH"), root + QStringLiteral("/state/pulse"));
        // No socket exists at this path, which keeps the server off the user's session bus.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=%1/no-bus").arg(root));
        process_.setProcessEnvironment(environment);
        process_.setWorkingDirectory(root);
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(root + QStringLiteral("/server.log"));
        if (uid != ::getuid()) {
            process_.setChildProcessModifier([uid, gid] {
                // Runs in the child before the program is executed. The groups go first, because
                // after setuid the process no longer has the right to change them.
                if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(127);
            });
        }
        // -n leaves out the default script and -F loads the one written above; the idle time of -1
        // keeps the server up while no client is connected.
        process_.start(program, {QStringLiteral("-n"), QStringLiteral("-F"), pa.fileName(), QStringLiteral("--daemonize=no"),
                                 QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                                 QStringLiteral("--log-target=stderr")});
        if (!process_.waitForStarted(5000)) return QStringLiteral("pulseaudio did not start: ") + process_.errorString();

        // The socket appears once its module is loaded; clients are served after the whole script.
        const QString ready = options_.pipeSource ? fifoPath() : socketPath();
        const QDeadlineTimer deadline(10000);
        do {
            if (QFile::exists(socketPath()) && QFile::exists(ready)) return {};
            // Serves as the 10 ms pause between checks, and leaves the loop early when the server
            // has already exited.
            if (process_.waitForFinished(10)) break;
        } while (!deadline.hasExpired());
        QFile log(root + QStringLiteral("/server.log"));
        log.open(QIODevice::ReadOnly);
        return QStringLiteral("pulseaudio did not come up: ") + QString::fromUtf8(log.readAll().right(600));
    }

    QByteArray address() const { return "unix:" + QFile::encodeName(socketPath()); }
    QString socketPath() const { return dir_.path() + QStringLiteral("/native"); }
    QString fifoPath() const { return dir_.path() + QStringLiteral("/mic.fifo"); }
    QString directory() const { return dir_.path(); }
    qint64 pid() const { return process_.processId(); }

    void signal(int number) {
        // pid() is 0 when nothing runs, and kill with 0 would signal this process's own group.
        if (process_.state() != QProcess::NotRunning) ::kill(pid_t(pid()), number);
    }
    bool waitForExit(int milliseconds = 5000) { return process_.waitForFinished(milliseconds); }

    // Runs pactl against this server; true when it succeeded.
    bool pactl(const QStringList& arguments) {
        QProcess process;
        process.start(QStringLiteral("pactl"), QStringList{QStringLiteral("-s"), QString::fromUtf8(address())} + arguments);
        // False as well when pactl is missing or takes longer than five seconds.
        return process.waitForFinished(5000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    // Writes interleaved 16-bit samples into the source's FIFO from a thread of its own, at
    // about the source's pace, then closes it (the source then has no writer).
    void feed(std::vector<std::int16_t> interleaved) {
        // Assigning to a thread that is still joinable would end the program, so an earlier feed
        // is waited for in full.
        joinFeeder();
        stopping_ = std::make_shared<std::atomic<bool>>(false);
        // The thread owns copies of all it uses and shares the flag, so it never touches this
        // object.
        feeder_ = std::thread([stopping = stopping_, path = QFile::encodeName(fifoPath()), data = std::move(interleaved),
                               bytesPerSecond = options_.rate * options_.channels * 2] {
            // Without a reader (server gone) opening fails at once instead of blocking.
            const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) return;
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            const auto* bytes = reinterpret_cast<const char*>(data.data());
            const std::size_t total = data.size() * sizeof(std::int16_t);
            // About 20 ms of sound, rounded down to a multiple of four bytes, which is whole
            // frames in mono and stereo. 16000 Hz mono gives 32000 / 50 = 640 bytes; 22050 Hz mono
            // gives 882, rounded to 880.
            const std::size_t slice = std::max(bytesPerSecond / 50, 2) & ~std::size_t(3);
            const auto begin = std::chrono::steady_clock::now();
            for (std::size_t done = 0; done < total && !*stopping;) {
                const ssize_t n = ::write(fd, bytes + done, std::min(slice, total - done));
                if (n <= 0) break;
                done += std::size_t(n);
                // The time is reckoned from the start of the feed, not from the last slice, so
                // delays do not add up: at 32000 bytes a second, 640 bytes are due at 20 ms and
                // 1280 at 40 ms.
                std::this_thread::sleep_until(begin + std::chrono::microseconds(std::int64_t(done * 1e6 / bytesPerSecond)));
            }
            ::close(fd);
        });
    }
    // Does not set the stop flag, so it blocks for about as long as the remaining sound lasts.
    void joinFeeder() {
        if (feeder_.joinable()) feeder_.join();
    }

    // May be called again, or without a start. The flag makes the feeder quit after its current
    // slice.
    void stop() {
        if (stopping_) *stopping_ = true;
        if (process_.state() != QProcess::NotRunning) {
            // Wakes a server that was paused through signal().
            signal(SIGCONT);
            signal(SIGKILL);
            // The server must be gone before the join below, or a feeder blocked on a full FIFO
            // would never return.
            process_.waitForFinished(5000);
        }
        // With the reader gone, a blocked writer gets EPIPE.
        if (stopping_) *stopping_ = true;
        joinFeeder();
    }

private:
    static void writeCookie(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return;
        QByteArray cookie(256, '\0');
        // Fills the 256 bytes as 64 random 32-bit values, so two cookies practically never match.
        QRandomGenerator::global()->generate(reinterpret_cast<quint32*>(cookie.data()),
                                             reinterpret_cast<quint32*>(cookie.data() + cookie.size()));
        file.write(cookie);
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    // Changes the folder itself, then its entries, hidden ones included, and gives up at the first
    // failure. Links to folders are not descended into.
    static bool chownTree(const QString& path, uid_t uid, gid_t gid) {
        if (::chown(QFile::encodeName(path).constData(), uid, gid) != 0) return false;
        const QFileInfoList entries = QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        for (const QFileInfo& entry : entries) {
            if (entry.isDir() && !entry.isSymLink()) {
                if (!chownTree(entry.filePath(), uid, gid)) return false;
            } else if (::chown(QFile::encodeName(entry.filePath()).constData(), uid, gid) != 0) {
                return false;
            }
        }
        return true;
    }

    Options options_;
    QTemporaryDir dir_;
    QProcess process_;
    std::thread feeder_;
    // Null until the first feed; each feed gets a new flag.
    std::shared_ptr<std::atomic<bool>> stopping_;
};

}  // namespace sorane::testing

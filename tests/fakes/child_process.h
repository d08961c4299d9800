#pragma once

// Servers for tests and benchmarks, started as child processes by fork/exec, so that they can
// run before any Qt application exists, and stopped by process id. Header-only.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace sorane::testing {

// Starts a program, its output going to logFile (or nowhere). Every descriptor without
// close-on-exec is inherited, which is how a server gets the pipe for its answer. The child is
// told to end when this process dies, so that a crashed test leaves no server behind. -1 on failure.
inline pid_t spawn(const QStringList& arguments, int closeFd, const QString& logFile = {}) {
    const QByteArray program = QStandardPaths::findExecutable(arguments.first()).toLocal8Bit();
    if (program.isEmpty()) return -1;
    std::vector<QByteArray> storage;
    for (const QString& a : arguments) storage.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    const QByteArray log = logFile.isEmpty() ? QByteArray("/dev/null") : logFile.toLocal8Bit();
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

// Starts a server that writes one line (its display or address) to the descriptor whose number
// is put in place of "{fd}" among the arguments; the line, or nullopt when none came.
inline std::optional<QByteArray> spawnAndReadLine(QStringList arguments, pid_t& pid, const QString& logFile,
                                                  int timeoutMs) {
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    for (QString& a : arguments) a.replace(QStringLiteral("{fd}"), QString::number(fds[1]));
    pid = spawn(arguments, fds[0], logFile);
    close(fds[1]);
    auto line = pid > 0 ? readLine(fds[0], timeoutMs) : std::nullopt;
    close(fds[0]);
    if (line) *line = line->trimmed();
    if (!line || line->isEmpty()) return std::nullopt;
    return line;
}

inline void stopProcess(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    // Two seconds to end by itself, however slowly the machine is going; then it is killed.
    const QDeadlineTimer deadline(2000);
    do {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        QThread::msleep(10);
    } while (!deadline.hasExpired());
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

}  // namespace sorane::testing

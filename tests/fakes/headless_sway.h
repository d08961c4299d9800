#pragma once

// A Wayland desktop for tests: headless sway with XWayland, as an unprivileged user when the
// tests run as root (sway will not run as root). Header-only so that benchmarks can use it too.

#include "fakes/child_process.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

#include <pwd.h>
#include <sys/stat.h>

namespace sorane::testing {

class HeadlessSway {
public:
    HeadlessSway() = default;
    ~HeadlessSway() { stop(); }
    HeadlessSway(const HeadlessSway&) = delete;
    HeadlessSway& operator=(const HeadlessSway&) = delete;

    // False, with a reason in error(), when no compositor can be started here.
    bool start(int timeoutMs = 15000, const QString& logFile = {}) {
        if (QStandardPaths::findExecutable(QStringLiteral("sway")).isEmpty()) return fail(QStringLiteral("sway is not installed"));
        if (QStandardPaths::findExecutable(QStringLiteral("Xwayland")).isEmpty())
            return fail(QStringLiteral("Xwayland is not installed"));
        if (QStandardPaths::findExecutable(QStringLiteral("xhost")).isEmpty())
            return fail(QStringLiteral("xhost is not installed"));
        QStringList prefix;
        uid_t uid = ::getuid();
        gid_t gid = ::getgid();
        if (uid == 0) {
            // A user of the tests' own if the machine has one, else the account that owns nothing.
            const passwd* user = ::getpwnam("sorane-test");
            if (!user) user = ::getpwnam("nobody");
            if (!user || user->pw_uid == 0) return fail(QStringLiteral("no unprivileged user to run sway as"));
            if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
                return fail(QStringLiteral("setpriv is not installed"));
            uid = user->pw_uid;
            gid = user->pw_gid;
            // The parent-death signal does not survive the change of user: set it again after it.
            prefix = {QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(gid),
                      QStringLiteral("--clear-groups"), QStringLiteral("--pdeathsig=TERM")};
        }
        // The runtime folder is that user's alone, as a login's would be; outside the tests' own
        // folder, which that user cannot enter.
        directory_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/sorane-sway-XXXXXX"));
        if (!directory_->isValid()) return fail(QStringLiteral("no folder for sway"));
        const QString run = directory_->path();
        const QString config = run + QStringLiteral("/config");
        const QString found = run + QStringLiteral("/environment");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) return fail(QStringLiteral("cannot write the sway configuration"));
        // XWayland at once rather than at the first X client. It takes clients of its own user
        // only: this process's user is let in, which also waits until it is up. The sockets'
        // names come back in a file written after that.
        const passwd* self = ::getpwuid(::getuid());
        if (!self) return fail(QStringLiteral("this process's user has no name"));
        file.write(QStringLiteral("xwayland force\n"
                                  "exec sh -c 'xhost +si:localuser:%2 && "
                                  "echo \"$WAYLAND_DISPLAY $DISPLAY $SWAYSOCK\" > %1.new && mv %1.new %1'\n")
                       .arg(found, QString::fromLocal8Bit(self->pw_name))
                       .toUtf8());
        file.close();
        if (::chown(QFile::encodeName(run).constData(), uid, gid) != 0 ||
            ::chown(QFile::encodeName(config).constData(), uid, gid) != 0)
            return fail(QStringLiteral("cannot hand the sway folder to its user"));
        ::chmod(QFile::encodeName(run).constData(), 0700);

        QStringList arguments = prefix;
        arguments << QStringLiteral("env") << QStringLiteral("-i") << QStringLiteral("PATH=/usr/local/bin:/usr/bin:/bin")
                  << QStringLiteral("HOME=") + run << QStringLiteral("XDG_RUNTIME_DIR=") + run
                  << QStringLiteral("WLR_BACKENDS=headless") << QStringLiteral("WLR_LIBINPUT_NO_DEVICES=1")
                  << QStringLiteral("WLR_RENDERER=pixman") << QStringLiteral("WLR_HEADLESS_OUTPUTS=1")
                  << QStringLiteral("sway") << QStringLiteral("-c") << config;
        pid_ = spawn(arguments, -1, logFile);
        if (pid_ <= 0) return fail(QStringLiteral("sway did not start"));

        QDeadlineTimer deadline(timeoutMs);
        QList<QByteArray> names;
        while (names.size() != 3) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
            if (pid_ <= 0 || deadline.hasExpired()) {
                stop();
                return fail(QStringLiteral("sway did not come up; see its log"));
            }
            QThread::msleep(20);
            QFile written(found);
            if (written.open(QIODevice::ReadOnly)) names = written.readAll().trimmed().split(' ');
        }
        wayland_ = run.toLocal8Bit() + '/' + names[0];
        display_ = names[1];
        ipc_ = names[2];
        return true;
    }

    void stop() {
        stopProcess(pid_);
        directory_.reset();
    }

    // The compositor's socket as a full path, which WAYLAND_DISPLAY may hold.
    const QByteArray& waylandDisplay() const { return wayland_; }
    // XWayland's display name.
    const QByteArray& xDisplay() const { return display_; }
    const QByteArray& ipcSocket() const { return ipc_; }
    QString runtimeDirectory() const { return directory_ ? directory_->path() : QString(); }
    const QString& error() const { return error_; }

    // A command to sway with swaymsg's arguments; its reply, or nothing when it failed.
    std::optional<QByteArray> command(const QString& what, int timeoutMs = 5000) const {
        QProcess swaymsg;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SWAYSOCK"), QString::fromLocal8Bit(ipc_));
        swaymsg.setProcessEnvironment(env);
        swaymsg.start(QStringLiteral("swaymsg"), QProcess::splitCommand(what));
        if (!swaymsg.waitForFinished(timeoutMs) || swaymsg.exitCode() != 0) return std::nullopt;
        return swaymsg.readAllStandardOutput();
    }

private:
    bool fail(const QString& why) {
        error_ = why;
        return false;
    }

    pid_t pid_ = -1;
    std::unique_ptr<QTemporaryDir> directory_;
    QByteArray wayland_, display_, ipc_;
    QString error_;
};

}  // namespace sorane::testing

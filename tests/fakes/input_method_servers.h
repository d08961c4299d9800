#pragma once

// The input method frameworks a Japanese user runs, each with our part of it from the build
// tree: fcitx5 with our addon, and a private IBus daemon that finds our engine's component.
// Both on the test's own bus and display, both stopped by process id. Header-only.

#include "fakes/child_process.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QStandardPaths>

#include <sys/prctl.h>

namespace sorane::testing {

// fcitx5 with only the addons named, a home of its own in `home` and its output in logFile.
// dataDir and addonDir are where the build tree keeps our addon's description and library.
class Fcitx5Server {
public:
    struct Options {
        QString home;
        QString logFile;
        QString dataDir;
        QString addonDir;
        QStringList addons;
    };

    // Why it cannot run here; empty when it can.
    static QString whyNot(const QString& addonDir) {
        if (QStandardPaths::findExecutable(QStringLiteral("fcitx5")).isEmpty()) return QStringLiteral("fcitx5 is not installed");
        if (!QFile::exists(addonDir + QStringLiteral("/sorane-fcitx5.so"))) return QStringLiteral("the fcitx5 addon is not built");
        return {};
    }

    explicit Fcitx5Server(const Options& options) {
        QDir(options.home).removeRecursively();
        QDir().mkpath(options.home);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), options.home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), options.home + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), options.home + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_DATA_DIRS"), options.dataDir + QStringLiteral(":/usr/share"));
        env.insert(QStringLiteral("FCITX_ADDON_DIRS"), options.addonDir + QStringLiteral(":/usr/lib/x86_64-linux-gnu/fcitx5"));
        process_.setProcessEnvironment(env);
        process_.setStandardOutputFile(options.logFile, QIODevice::Append);
        process_.setStandardErrorFile(options.logFile, QIODevice::Append);
        process_.start(QStringLiteral("fcitx5"), {QStringLiteral("--disable=all"),
                                                  QStringLiteral("--enable=") + options.addons.join(u',')});
        started_ = process_.waitForStarted(10000);
    }
    ~Fcitx5Server() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(3000)) process_.kill();
        process_.waitForFinished(3000);
    }
    Fcitx5Server(const Fcitx5Server&) = delete;
    Fcitx5Server& operator=(const Fcitx5Server&) = delete;

    bool started() const { return started_; }

private:
    QProcess process_;
    bool started_ = false;
};

// `ibus <arguments>` against the daemon that IBUS_ADDRESS names; its output, or nullopt when it
// failed. (Its `engine <name>` fails while the daemon starts the engine's program, which then
// comes on all the same: set engines through the bus.)
inline std::optional<QString> ibusCommand(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("ibus"), arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(2000);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return std::nullopt;
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// The processes whose parent is this one.
inline QSet<pid_t> ownChildren() {
    QSet<pid_t> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray line = stat.readAll();
        // pid (name) state ppid ...
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() >= 2 && fields.at(1).toInt() == getpid()) children.insert(pid);
    }
    return children;
}

// A private IBus daemon at `unix:path=<directory>/ibus`, reading the components in
// componentPath (ours first, then the system's). It and its clients find it through
// IBUS_ADDRESS, which start() sets in this process's environment for the helpers it starts.
// The daemon's portal and an engine's server leave their parents; this process adopts them and
// stop() ends them as well: whatever of this process's children came after the daemon started
// and is still there once the daemon is gone. Stop the programs started after it first.
class IBusDaemon {
public:
    static QString whyNot() {
        if (QStandardPaths::findExecutable(QStringLiteral("ibus-daemon")).isEmpty())
            return QStringLiteral("ibus is not installed (apt: ibus)");
        bool gtkModule = false;
        for (const QString& lib : QDir(QStringLiteral("/usr/lib")).entryList({QStringLiteral("*-linux-gnu")}, QDir::Dirs))
            gtkModule |= QFile::exists(QStringLiteral("/usr/lib/%1/gtk-3.0/3.0.0/immodules/im-ibus.so").arg(lib));
        if (!gtkModule) return QStringLiteral("the IBus module for GTK 3 is not installed (apt: ibus-gtk3)");
        return {};
    }

    IBusDaemon() = default;
    ~IBusDaemon() { stop(); }
    IBusDaemon(const IBusDaemon&) = delete;
    IBusDaemon& operator=(const IBusDaemon&) = delete;

    // Empty once the daemon answers, else why not.
    QString start(const QString& directory, const QString& componentPath, const QString& logFile) {
        if (QString why = whyNot(); !why.isEmpty()) return why;
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        before_ = ownChildren();
        address_ = QStringLiteral("unix:path=%1/ibus").arg(directory);
        qputenv("IBUS_ADDRESS", address_.toLocal8Bit());
        qputenv("IBUS_COMPONENT_PATH", componentPath.toLocal8Bit() + ":/usr/share/ibus/component");
        pid_ = spawn({QStringLiteral("ibus-daemon"), QStringLiteral("--address=") + address_,
                      QStringLiteral("--panel=disable"), QStringLiteral("--config=disable"),
                      QStringLiteral("--emoji-extension=disable"), QStringLiteral("--cache=none")},
                     -1, logFile);
        if (pid_ <= 0) return QStringLiteral("ibus-daemon did not start");
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            if (ibusCommand({QStringLiteral("engine"), QStringLiteral("xkb:us::eng")})) return {};
            QThread::msleep(100);
        }
        return QStringLiteral("the IBus daemon does not answer");
    }

    void stop() {
        if (pid_ <= 0) return;
        QDBusConnection::disconnectFromBus(connectionName());
        stopProcess(pid_);
        for (pid_t adopted : ownChildren()) {
            if (before_.contains(adopted)) continue;
            stopProcess(adopted);
        }
        qunsetenv("IBUS_ADDRESS");
    }

    const QString& address() const { return address_; }
    // A connection of this process's own to the daemon.
    QDBusConnection bus() const { return QDBusConnection::connectToBus(address_, connectionName()); }

    // Switches every input context to the engine named; false when the daemon has no such engine.
    bool setEngine(const QString& name) const {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.IBus"),
                                                           QStringLiteral("/org/freedesktop/IBus"),
                                                           QStringLiteral("org.freedesktop.IBus"),
                                                           QStringLiteral("SetGlobalEngine"));
        call << name;
        return bus().call(call, QDBus::Block, 10000).type() == QDBusMessage::ReplyMessage;
    }

private:
    QString connectionName() const { return QStringLiteral("test-ibus ") + address_; }

    pid_t pid_ = -1;
    QSet<pid_t> before_;
    QString address_;
};

}  // namespace sorane::testing

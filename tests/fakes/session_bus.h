#pragma once

// Header-only so that benchmarks can use it too.

#include "fakes/child_process.h"

#include <QFile>

namespace sorane::testing {

// A D-Bus session bus of the tests' own, listening in a folder of theirs, stopped by its process id.
class PrivateSessionBus {
public:
    PrivateSessionBus() = default;
    ~PrivateSessionBus() { stop(); }
    // A copy would hold the same process id, and both destructors would then stop that process.
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // False, with a reason in error(), when no bus can be started here. With everyUser, programs
    // of other users may connect as well (a server run as the compositor's user); the folder
    // must then be one they can reach.
    bool start(const QString& directory, const QString& logFile = {}, bool everyUser = false) {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            return fail(QStringLiteral("dbus-daemon is not installed"));
        const QString config = directory + QStringLiteral("/session-bus.conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) return fail(QStringLiteral("cannot write the bus configuration"));
        file.write(QStringLiteral(
                       "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>\n"
                       "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                       "<allow eavesdrop=\"true\"/><allow own=\"*\"/>%2</policy></busconfig>\n")
                       .arg(directory, everyUser ? QStringLiteral("<allow user=\"*\"/>") : QString())
                       .toUtf8());
        file.close();
        const auto address = spawnAndReadLine({QStringLiteral("dbus-daemon"), QStringLiteral("--nofork"),
                                               QStringLiteral("--config-file=") + config,
                                               QStringLiteral("--print-address={fd}")},
                                              pid_, logFile, 10000);
        if (!address) {
            stop();
            return fail(QStringLiteral("the session bus did not start"));
        }
        address_ = *address;
        return true;
    }

    void stop() { stopProcess(pid_); }

    // Empty until a start succeeds; stop() does not clear it.
    const QByteArray& address() const { return address_; }
    const QString& error() const { return error_; }

private:
    bool fail(const QString& why) {
        error_ = why;
        return false;
    }

    pid_t pid_ = -1;
    QByteArray address_;
    QString error_;
};

}  // namespace sorane::testing

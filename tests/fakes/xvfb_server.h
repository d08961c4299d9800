#pragma once

// Header-only so that benchmarks can use it too.

#include "fakes/child_process.h"

namespace sorane::testing {

// A private X server on a free display, stopped by its process id. It can start before any
// Qt application exists.
class XvfbServer {
public:
    XvfbServer() = default;
    ~XvfbServer() { stop(); }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // False, with a reason in error(), when no server can be started here.
    bool start(int timeoutMs = 10000, const QString& logFile = {}, const QString& screen = QStringLiteral("1024x768x24")) {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) return fail(QStringLiteral("Xvfb is not installed"));
        // The server picks a free display and writes its number to our pipe. SORANE_XVFB_DISPLAYS
        // ("180-189") keeps it to those displays, for runs beside others on a shared machine.
        const QStringList arguments{QStringLiteral("Xvfb"), QStringLiteral("-displayfd"), QStringLiteral("{fd}"),
                                    QStringLiteral("-noreset"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                    QStringLiteral("-screen"), QStringLiteral("0"), screen};
        std::optional<QByteArray> number;
        const QStringList range = qEnvironmentVariable("SORANE_XVFB_DISPLAYS").split(QLatin1Char('-'));
        if (range.size() == 2) {
            for (int display = range[0].toInt(); !number && display <= range[1].toInt(); ++display) {
                stop();
                number = spawnAndReadLine(QStringList{arguments[0], QStringLiteral(":%1").arg(display)} + arguments.mid(1),
                                          pid_, logFile, timeoutMs);
            }
        } else {
            number = spawnAndReadLine(arguments, pid_, logFile, timeoutMs);
        }
        if (!number) {
            stop();
            return fail(QStringLiteral("Xvfb did not start or named no display"));
        }
        display_ = ':' + *number;
        return true;
    }

    void stop() { stopProcess(pid_); }

    const QByteArray& displayName() const { return display_; }
    const QString& error() const { return error_; }
    qint64 processId() const { return pid_; }

private:
    bool fail(const QString& why) {
        error_ = why;
        return false;
    }

    pid_t pid_ = -1;
    QByteArray display_;
    QString error_;
};

}  // namespace sorane::testing

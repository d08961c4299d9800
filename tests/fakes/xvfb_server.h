#pragma once

// Header-only so that benchmarks can use it too.

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <sys/prctl.h>
#include <csignal>

namespace sorane::testing {

// A private X server on a free display, stopped by its process id.
class XvfbServer {
public:
    XvfbServer() = default;
    ~XvfbServer() { stop(); }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // False, with a reason in error(), when no server can be started here.
    bool start(int timeoutMs = 10000) {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (program.isEmpty()) return fail(QStringLiteral("Xvfb is not installed"));
        // The server picks a free display and writes its number to our pipe.
        process_.setProgram(program);
        process_.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                               QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"),
                               QStringLiteral("0"), QStringLiteral("1024x768x24")});
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.setStandardErrorFile(QProcess::nullDevice());
        // Never outlive the test, even when it crashes.
        process_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process_.start();
        if (!process_.waitForStarted(timeoutMs)) return fail(QStringLiteral("Xvfb did not start"));
        QByteArray out;
        while (!out.contains('\n')) {
            if (!process_.waitForReadyRead(timeoutMs)) {
                stop();
                return fail(QStringLiteral("Xvfb named no display"));
            }
            out += process_.readAllStandardOutput();
        }
        bool ok = false;
        const int number = out.trimmed().toInt(&ok);
        if (!ok) {
            stop();
            return fail(QStringLiteral("Xvfb wrote no display number"));
        }
        display_ = ':' + QByteArray::number(number);
        return true;
    }

    void stop() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    const QByteArray& displayName() const { return display_; }
    const QString& error() const { return error_; }
    qint64 processId() const { return process_.processId(); }

private:
    bool fail(const QString& why) {
        error_ = why;
        return false;
    }

    QProcess process_;
    QByteArray display_;
    QString error_;
};

}  // namespace sorane::testing

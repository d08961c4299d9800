#include "history/private_bus.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace sorane::testing {

namespace {

class PrivateBus : public ::testing::Environment {
public:
    void SetUp() override {
        qputenv("DBUS_SESSION_BUS_ADDRESS", deadBusAddress);
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty() || !dir_.isValid()) return;
        const QString config = dir_.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) return;
        file.write(QStringLiteral(
                       "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                       "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                       "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                       "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                       .arg(dir_.path())
                       .toUtf8());
        file.close();
        process_ = std::make_unique<QProcess>();
        process_->start(daemon, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                 QStringLiteral("--print-address=1")});
        if (!process_->waitForStarted(5000)) return stop();
        QByteArray line;
        while (!line.contains('\n') && process_->state() == QProcess::Running) {
            process_->waitForReadyRead(200);
            line += process_->readAllStandardOutput();
        }
        address_ = QString::fromUtf8(line).trimmed();
        if (address_.isEmpty()) return stop();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
    }

    void TearDown() override { stop(); }

    void stop() {
        if (!process_) return;
        process_->kill();  // by its process id
        process_->waitForFinished(5000);
        process_.reset();
    }

    bool running() const { return process_ && !address_.isEmpty(); }
    QString address() const { return address_; }

private:
    QTemporaryDir dir_;
    std::unique_ptr<QProcess> process_;
    QString address_;
};

PrivateBus* const environment = static_cast<PrivateBus*>(::testing::AddGlobalTestEnvironment(new PrivateBus));

}  // namespace

bool privateBusRunning() { return environment->running(); }
QString privateBusAddress() { return environment->address(); }

}  // namespace sorane::testing

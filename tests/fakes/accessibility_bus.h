#pragma once

// Header-only so that benchmarks and the demo can use it too.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QString>
#include <QThread>

#include <algorithm>

namespace sorane::testing {

// Waits until the session bus has the accessibility bus (at-spi-bus-launcher started) and its
// registry answers. The registry starts on first use; an application that starts before it does
// holds back every key it gets until the registry has seen it, which on a loaded machine delays
// a paste keystroke by seconds. A desktop session starts it at login. Empty once ready;
// otherwise why not.
inline QString waitForAccessibilityRegistry(const QDBusConnection& session, QDeadlineTimer deadline) {
    QDBusConnectionInterface* bus = session.interface();
    if (!bus) return QStringLiteral("no session bus");
    while (!bus->isServiceRegistered(QStringLiteral("org.a11y.Bus")).value()) {
        if (deadline.hasExpired()) return QStringLiteral("the accessibility bus did not come up");
        QThread::msleep(20);
    }
    const QDBusMessage getAddress = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusMessage address = session.call(getAddress, QDBus::Block, 10000);
    if (address.type() != QDBusMessage::ReplyMessage || address.arguments().isEmpty())
        return QStringLiteral("the accessibility bus gave no address");
    const QString name = QStringLiteral("accessibility-ready");
    bool answered = false;
    {
        QDBusConnection a11y = QDBusConnection::connectToBus(address.arguments().first().toString(), name);
        const QDBusMessage ping = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.atspi.Registry"),
                                                                 QStringLiteral("/org/a11y/atspi/registry"),
                                                                 QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
        while (a11y.isConnected() && !answered && !deadline.hasExpired()) {
            const int left = int(std::max<qint64>(deadline.remainingTime(), 1));
            answered = a11y.call(ping, QDBus::Block, left).type() == QDBusMessage::ReplyMessage;
            if (!answered) QThread::msleep(20);
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return answered ? QString() : QStringLiteral("the accessibility registry did not answer");
}

}  // namespace sorane::testing

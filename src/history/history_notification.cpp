/*
 * Sends the history change over the session bus and turns arriving signals into changed(). Sender
 * and listener meet only through the path, interface and member constants, so a change to one of
 * these must reach every process at once.
 */
#include "history/history_notification.h"

#include <QDBusMessage>

namespace sorane::history {

void postChangeNotification() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    bus.send(QDBusMessage::createSignal(QLatin1String(changeSignalPath), QLatin1String(changeSignalInterface),
                                        QLatin1String(changeSignalMember)));
}

}  // namespace sorane::history

namespace sorane {

HistoryChangeListener::HistoryChangeListener(QObject* parent)
    : HistoryChangeListener(QDBusConnection::sessionBus(), parent) {}

HistoryChangeListener::HistoryChangeListener(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
    if (!bus_.isConnected()) return;
    // The empty service name accepts the signal from any sender. listening_ takes the result of
    // connect, so it also stays false when the bus is there but the subscription fails, and the
    // destructor then has nothing to undo.
    listening_ = bus_.connect(QString(), QLatin1String(history::changeSignalPath),
                              QLatin1String(history::changeSignalInterface),
                              QLatin1String(history::changeSignalMember), this, SLOT(onChangeSignal()));
}

HistoryChangeListener::~HistoryChangeListener() {
    if (listening_)
        bus_.disconnect(QString(), QLatin1String(history::changeSignalPath),
                        QLatin1String(history::changeSignalInterface), QLatin1String(history::changeSignalMember),
                        this, SLOT(onChangeSignal()));
}

void HistoryChangeListener::onChangeSignal() { Q_EMIT changed(); }

}  // namespace sorane

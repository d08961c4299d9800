// history_writer PATH COUNT TAG: adds COUNT entries "TAG N" to the history at PATH, as another
// process of the group would. Exits 0 when done.
#include "history/history_file.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <cstdlib>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) return 2;
    sorane::history::setFileURLOverride(QString::fromLocal8Bit(argv[1]));
    const int count = std::atoi(argv[2]);
    const QString tag = QString::fromLocal8Bit(argv[3]);
    for (int i = 0; i < count; ++i)
        if (!sorane::history::add(tag + u' ' + QString::number(i), QDateTime::currentDateTimeUtc())) return 1;
    // A round trip on the bus makes sure every signal sent before it has left the process.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
    return 0;
}

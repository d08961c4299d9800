#pragma once

#include <QDBusConnection>
#include <QObject>

namespace sorane::history {

// Announced to every process of the application group after each write and deletion of the
// history file. It carries no data: a listener re-reads the file.
inline constexpr char changeNotificationName[] = "group.com.pelgo.sorane.history.changed";

// On the session bus the name becomes a signal without arguments, sent from no particular
// service: path "/group/com/pelgo/sorane/history", interface "group.com.pelgo.sorane.history",
// member "changed".
inline constexpr char changeSignalPath[] = "/group/com/pelgo/sorane/history";
inline constexpr char changeSignalInterface[] = "group.com.pelgo.sorane.history";
inline constexpr char changeSignalMember[] = "changed";

// Posts the signal on the session bus. Without a reachable bus nothing is posted and nothing fails.
void postChangeNotification();

}  // namespace sorane::history

namespace sorane {

// Emits changed() whenever any process (this one included) posts the history change signal.
class HistoryChangeListener : public QObject {
    Q_OBJECT

public:
    explicit HistoryChangeListener(QObject* parent = nullptr);
    explicit HistoryChangeListener(QDBusConnection bus, QObject* parent = nullptr);
    ~HistoryChangeListener() override;

    // False when the bus was not reachable: nothing will ever arrive.
    bool isListening() const { return listening_; }

Q_SIGNALS:
    void changed();

private Q_SLOTS:
    void onChangeSignal();

private:
    QDBusConnection bus_;
    bool listening_ = false;
};

}  // namespace sorane

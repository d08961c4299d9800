/*
 * Checks that a change to the history file that succeeds is announced on the session bus and that
 * a refused or failed one is not. The fixture opens a second bus connection, and a spy records
 * what its listener hears, so tests compare exact signal counts after calling the history
 * functions. The file path is a process-wide override, set before the first write and cleared at
 * the end. Two tests start a separate writer program, one pair competing for a file and one writer
 * without a bus.
 */
#include "history/history_file.h"
#include "history/history_notification.h"
#include "history/private_bus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <set>

namespace sorane {
namespace {

// Listens on a connection of its own, as another process would.
class HistoryNotification : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping leaves the spy, listener and bus null; TearDown still runs, and resetting a
        // null pointer does nothing.
        if (!testing::privateBusRunning()) GTEST_SKIP() << "dbus-daemon is not available";
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("dictation-history.json"));
        history::setFileURLOverride(path);
        bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(testing::privateBusAddress(), QStringLiteral("listener")));
        ASSERT_TRUE(bus->isConnected());
        listener = std::make_unique<HistoryChangeListener>(*bus);
        ASSERT_TRUE(listener->isListening());
        spy = std::make_unique<QSignalSpy>(listener.get(), &HistoryChangeListener::changed);
        // Without this wait a test's first write could be broadcast before the daemon knows the
        // match rule, and its signal would be lost.
        roundTrip();
    }
    // Undoes SetUp in reverse, as the spy watches the listener and the listener uses the bus. The
    // name is released last: connectToBus with a name still in use would hand the next test the
    // old connection.
    void TearDown() override {
        spy.reset();
        listener.reset();
        bus.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("listener"));
        history::setFileURLOverride(std::nullopt);
    }

    // The daemon handles a connection's messages in order: after a reply, our match rule is in place.
    void roundTrip() { bus->interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus")); }

    // Waits until count signals arrived, then makes sure no more are on the way: a removal posts one
    // more, which must arrive as exactly the next.
    void expectSignals(int count) {
        // The count is the total since SetUp, not since the last call. qWaitFor runs the event
        // loop, which delivers the queued signals, for at most 10 seconds.
        EXPECT_TRUE(spy->count() >= count || QTest::qWaitFor([&] { return spy->count() >= count; }, 10000));
        EXPECT_EQ(spy->count(), count);
    }

    QTemporaryDir dir;
    QString path;
    std::unique_ptr<QDBusConnection> bus;
    std::unique_ptr<HistoryChangeListener> listener;
    std::unique_ptr<QSignalSpy> spy;
};

TEST_F(HistoryNotification, PostedAfterEveryWriteAndDeletionButNotForAnUnknownId) {
    const auto added = history::add(QStringLiteral("一つ目"), QDateTime::currentDateTimeUtc());
    expectSignals(1);
    EXPECT_FALSE(history::add(QStringLiteral("  "), QDateTime::currentDateTimeUtc()));
    // Neither this nor the blank add above may post: the edit that follows brings the total to
    // exactly 2, so a signal from either would exceed it.
    history::setEditedText(QUuid::createUuid(), QStringLiteral("x"));  // posts nothing
    history::setEditedText(added->id, QStringLiteral("一つ目です"));
    expectSignals(2);
    history::remove(QUuid::createUuid());  // rewrites and posts
    expectSignals(3);
    history::saveEntries({});
    expectSignals(4);
    history::removeAll();
    expectSignals(5);
    history::removeAll();  // no file, still announced
    expectSignals(6);
}

TEST_F(HistoryNotification, AFailedWriteIsNotAnnounced) {
    history::setFileURLOverride(dir.filePath(QStringLiteral("missing/dictation-history.json")));
    EXPECT_FALSE(history::add(QStringLiteral("x"), QDateTime::currentDateTimeUtc()));
    EXPECT_FALSE(history::remove(QUuid::createUuid()));
    // The one signal of a write that worked arrives, and it is the only one.
    history::setFileURLOverride(path);
    EXPECT_TRUE(history::saveEntries({}));
    expectSignals(1);
    // The daemon's reply queues behind signals it sent to this connection earlier, so a late
    // second signal is counted once the events are processed.
    roundTrip();
    QCoreApplication::processEvents();
    EXPECT_EQ(spy->count(), 1);
}

TEST_F(HistoryNotification, AListThatCannotBeEncodedIsNeitherWrittenNorAnnounced) {
    history::saveEntries({});
    expectSignals(1);
    const QByteArray before = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    // A date without an internet date-time form cannot be encoded.
    history::saveEntries({{QUuid::createUuid(), QDateTime(), QStringLiteral("x"), std::nullopt}});
    EXPECT_FALSE(history::saveEntries({{QUuid::createUuid(), QDateTime(), QStringLiteral("x"), std::nullopt}}));
    EXPECT_FALSE(history::add(QStringLiteral("y"), QDateTime()));
    // The expected total of 2 is the first save and this one; the three refused calls in between
    // add nothing.
    history::saveEntries({});
    expectSignals(2);
    // Whatever this process sent has reached the listener's queue once both round trips are back.
    QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
    roundTrip();
    QCoreApplication::processEvents();
    EXPECT_EQ(spy->count(), 2);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

TEST_F(HistoryNotification, TwoProcessesAddingAtOnceLoseNothing) {
    QProcess first, second;
    for (QProcess* p : {&first, &second}) p->setProcessChannelMode(QProcess::ForwardedChannels);
    first.start(QStringLiteral(SORANE_HISTORY_WRITER), {path, QStringLiteral("500"), QStringLiteral("first")});
    second.start(QStringLiteral(SORANE_HISTORY_WRITER), {path, QStringLiteral("500"), QStringLiteral("second")});
    ASSERT_TRUE(first.waitForFinished(60000));
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_EQ(second.exitCode(), 0);

    // Two writers with 500 entries each must leave 1000; fewer would mean that one overwrote the
    // other's additions.
    const std::vector<DictationEntry> entries = history::loadEntries();
    ASSERT_EQ(entries.size(), 1000u);
    std::set<QString> texts;
    for (const DictationEntry& e : entries) texts.insert(e.text);
    EXPECT_EQ(texts.size(), 1000u);
    EXPECT_TRUE(texts.count(QStringLiteral("first 499")) && texts.count(QStringLiteral("second 0")));
    // The writers inherit this process's bus address, so their signals reach the listener.
    // waitForFinished does not run the event loop, so the signals wait in the queue until this
    // call.
    expectSignals(1000);
}

// Needs no daemon, so it stands outside the fixture and clears the path override itself. The dead
// address goes into the writer's environment only.
TEST(HistoryWithoutBus, NothingFailsWhenNoBusIsReachable) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dictation-history.json"));
    QProcess writer;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QLatin1String(testing::deadBusAddress));
    environment.remove(QStringLiteral("DISPLAY"));  // no autolaunch of a bus either
    writer.setProcessEnvironment(environment);
    writer.start(QStringLiteral(SORANE_HISTORY_WRITER), {path, QStringLiteral("3"), QStringLiteral("alone")});
    ASSERT_TRUE(writer.waitForFinished(30000));
    EXPECT_EQ(writer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(writer.exitCode(), 0);
    history::setFileURLOverride(path);
    EXPECT_EQ(history::loadEntries().size(), 3u);
    history::setFileURLOverride(std::nullopt);
}

}  // namespace
}  // namespace sorane

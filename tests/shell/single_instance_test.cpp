#include "app/single_instance.h"
#include "core/log.h"
#include "fakes/session_bus.h"

#include <QDBusConnectionInterface>
#include <QFuture>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>
#include <gtest/gtest.h>

using namespace sorane;
using Outcome = SingleInstance::Outcome;

namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(directory_.isValid());
        if (!bus_.start(directory_.path())) GTEST_SKIP() << bus_.error().toStdString();
    }

    QDBusConnection connect(const QString& name) {
        return QDBusConnection::connectToBus(QString::fromUtf8(bus_.address()), name);
    }

    // A later start runs in a thread of its own: its blocking call needs this thread to answer.
    Outcome laterStart(const QString& connectionName, SingleInstance::Request request = SingleInstance::Request::reopen) {
        QFuture<Outcome> outcome = QtConcurrent::run([this, connectionName, request] {
            SingleInstance later(connect(connectionName));
            return later.claim(5000, request);
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.isFinished(); }, 10000));
        QDBusConnection::disconnectFromBus(connectionName);
        return outcome.result();
    }

    QTemporaryDir directory_;
    sorane::testing::PrivateSessionBus bus_;
};

}  // namespace

// The first start owns the name; each later one makes it reopen and is told to end.
TEST_F(SingleInstanceTest, LaterStartsAskTheFirstToReopen) {
    SingleInstance first(connect(QStringLiteral("first")));
    QSignalSpy reopens(&first, &SingleInstance::reopenRequested);
    ASSERT_EQ(first.claim(), Outcome::first);
    log::Capture log;
    EXPECT_EQ(laterStart(QStringLiteral("second")), Outcome::reopened);
    EXPECT_EQ(laterStart(QStringLiteral("third")), Outcome::reopened);
    EXPECT_EQ(reopens.count(), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("Sorane はもう動いているので")));
}

// A desktop shortcut's `sorane -toggle` reaches the running one as a toggle, never as a reopen.
TEST_F(SingleInstanceTest, ALaterStartCanToggleTheDictation) {
    SingleInstance first(connect(QStringLiteral("first")));
    QSignalSpy reopens(&first, &SingleInstance::reopenRequested);
    QSignalSpy toggles(&first, &SingleInstance::toggleRequested);
    ASSERT_EQ(first.claim(), Outcome::first);
    log::Capture log;
    EXPECT_EQ(laterStart(QStringLiteral("shortcut"), SingleInstance::Request::toggleDictation), Outcome::reopened);
    EXPECT_EQ(laterStart(QStringLiteral("again"), SingleInstance::Request::toggleDictation), Outcome::reopened);
    EXPECT_EQ(toggles.count(), 2);
    EXPECT_EQ(reopens.count(), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("音声入力の開始か終了を頼みました")));
}

// Once the first has gone, the name is free for the next start.
TEST_F(SingleInstanceTest, TheNameIsFreeAgainWhenTheFirstEnds) {
    {
        SingleInstance first(connect(QStringLiteral("gone")));
        ASSERT_EQ(first.claim(), Outcome::first);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("gone"));
    SingleInstance next(connect(QStringLiteral("next")));
    EXPECT_EQ(next.claim(), Outcome::first);
}

// An owner of the name that does not answer Reopen: the later start says so and does not run.
TEST_F(SingleInstanceTest, AnOwnerThatDoesNotAnswerIsAFailure) {
    QDBusConnection squatter = connect(QStringLiteral("squatter"));
    ASSERT_TRUE(squatter.registerService(QLatin1String(SingleInstance::serviceName)));
    log::Capture log;
    EXPECT_EQ(laterStart(QStringLiteral("later")), Outcome::failed);
    EXPECT_TRUE(log.contains(QStringLiteral("動いている Sorane に窓を開くよう頼めませんでした")));
}

// Without a session bus the application runs anyway, and the log says why nothing was checked.
TEST(SingleInstance, NoSessionBusRunsAnyway) {
    QTemporaryDir directory;
    log::Capture log;
    SingleInstance lonely(QDBusConnection::connectToBus(
        QStringLiteral("unix:path=") + directory.path() + QStringLiteral("/no-bus"), QStringLiteral("nobus")));
    EXPECT_EQ(lonely.claim(), Outcome::noBus);
    EXPECT_TRUE(log.contains(QStringLiteral("セッションバスにつながらない")));
}

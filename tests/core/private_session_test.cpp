#include "fakes/private_session.h"

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

// A test program reaches nothing of the desktop session it was started from: its folders, bus,
// screen and sound server are its own, and so are those of the programs it starts. Only the
// hub cache stays the user's.
TEST(PrivateSession, NothingOfTheUserSessionReachesATest) {
    const QString session = qEnvironmentVariable("SORANE_TEST_SESSION");
    ASSERT_FALSE(session.isEmpty());
    EXPECT_EQ(sorane::testing::leaveTheUserSession(), session);
    const QString inside = session + u'/';

    for (const char* variable :
         {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        EXPECT_TRUE(qEnvironmentVariable(variable).startsWith(inside)) << variable;
    // Where Qt keeps its QML cache and settings, and where sockets go.
    for (const auto location : {QStandardPaths::GenericCacheLocation, QStandardPaths::GenericConfigLocation,
                                QStandardPaths::GenericDataLocation, QStandardPaths::RuntimeLocation})
        EXPECT_TRUE(QStandardPaths::writableLocation(location).startsWith(inside)) << int(location);
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS", "SESSION_MANAGER", "XAUTHORITY"})
        EXPECT_TRUE(qEnvironmentVariableIsEmpty(variable)) << variable;
    EXPECT_TRUE(qEnvironmentVariable("PULSE_SERVER").contains(inside));

    // Nobody answers on the session bus.
    const QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("probe"));
    EXPECT_FALSE(bus.isConnected());
    QDBusConnection::disconnectFromBus(QStringLiteral("probe"));

    // A program this one starts is in the same session.
    QProcess child;
    child.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("printf %s \"$HOME\"")});
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(QString::fromLocal8Bit(child.readAllStandardOutput()), qEnvironmentVariable("HOME"));

    // Downloaded models last from one run to the next.
    const QString hub = qEnvironmentVariableIsEmpty("HF_HUB_CACHE") ? qEnvironmentVariable("HF_HOME")
                                                                    : qEnvironmentVariable("HF_HUB_CACHE");
    EXPECT_FALSE(hub.isEmpty());
    EXPECT_FALSE(hub.startsWith(inside)) << hub.toStdString();
}

}  // namespace

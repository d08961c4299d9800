#include "fakes/pulse_test_server.h"
#include "platform/linux/pulse_monitor.h"

#include <QDeadlineTimer>
#include <gtest/gtest.h>

#include <signal.h>

namespace sorane {
namespace {

using testing::PulseTestServer;
using namespace std::chrono_literals;

// Polls the cached answer until it is the expected one or the deadline passes.
bool becomes(PulseMonitor& monitor, MicAuthorization expected, int milliseconds = 10000) {
    QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) {
        if (monitor.status() == expected) return true;
        QThread::msleep(20);
    }
    return monitor.status() == expected;
}

TEST(PulseMonitor, FollowsTheServerAndItsSourcesOverOneConnection) {
    PulseTestServer server;
    PulseOptions options;
    options.server = server.address();
    options.replyTimeout = 1s;
    PulseMonitor monitor(options, 100ms);
    // No server yet is no microphone; a server that comes up later is found.
    EXPECT_EQ(monitor.status(), MicAuthorization::restricted);
    if (const QString why = server.start(); !why.isEmpty()) GTEST_SKIP() << "no PulseAudio server: " << why.toStdString();
    ASSERT_TRUE(becomes(monitor, MicAuthorization::authorized));

    // Asking is reading the cache: no connection per question.
    const int connections = monitor.connectionsMade();
    for (int i = 0; i < 50; ++i) EXPECT_EQ(monitor.status(), MicAuthorization::authorized);
    EXPECT_EQ(monitor.connectionsMade(), connections);

    // The server's events: the default source becomes an output's monitor, then the microphone again.
    ASSERT_TRUE(server.pactl({QStringLiteral("set-default-source"), QStringLiteral("out.monitor")}));
    EXPECT_TRUE(becomes(monitor, MicAuthorization::restricted));
    ASSERT_TRUE(server.pactl({QStringLiteral("set-default-source"), QStringLiteral("mic")}));
    EXPECT_TRUE(becomes(monitor, MicAuthorization::authorized));
    // The microphone goes away.
    ASSERT_TRUE(server.pactl({QStringLiteral("unload-module"), QStringLiteral("module-pipe-source")}));
    EXPECT_TRUE(becomes(monitor, MicAuthorization::restricted));
    EXPECT_EQ(monitor.connectionsMade(), connections);

    // The server dies.
    ASSERT_TRUE(server.pactl({QStringLiteral("load-module"), QStringLiteral("module-pipe-source"),
                              QStringLiteral("source_name=mic"), QStringLiteral("file=%1").arg(server.fifoPath())}));
    ASSERT_TRUE(server.pactl({QStringLiteral("set-default-source"), QStringLiteral("mic")}));
    ASSERT_TRUE(becomes(monitor, MicAuthorization::authorized));
    server.signal(SIGKILL);
    server.waitForExit();
    EXPECT_TRUE(becomes(monitor, MicAuthorization::restricted));
}

}  // namespace
}  // namespace sorane

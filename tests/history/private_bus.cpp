/*
 * Gives the test process its own session bus through a global gtest environment, registered during
 * static initialisation so that gtest starts the bus before the first test.
 */
#include "history/private_bus.h"

#include "fakes/session_bus.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace sorane::testing {

namespace {

class PrivateBus : public ::testing::Environment {
public:
    void SetUp() override {
        // Set first, so that if the bus cannot start, the tests still stay off the user's own
        // session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", deadBusAddress);
        if (!dir_.isValid() || !bus_.start(dir_.path())) return;
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus_.address());
    }

    void TearDown() override { bus_.stop(); }

    bool running() const { return !bus_.address().isEmpty(); }
    QString address() const { return QString::fromUtf8(bus_.address()); }

private:
    QTemporaryDir dir_;
    PrivateSessionBus bus_;
};

PrivateBus* const environment = static_cast<PrivateBus*>(::testing::AddGlobalTestEnvironment(new PrivateBus));

}  // namespace

bool privateBusRunning() { return environment->running(); }
QString privateBusAddress() { return environment->address(); }

}  // namespace sorane::testing

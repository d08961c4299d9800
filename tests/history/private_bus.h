#pragma once

#include <QString>

namespace sorane::testing {

// A session bus of this test process alone, started before the first test and stopped by its
// process id after the last. Without dbus-daemon the session bus points nowhere.
bool privateBusRunning();
QString privateBusAddress();

// An address where no bus listens.
inline constexpr char deadBusAddress[] = "unix:path=/nonexistent/sorane-test-bus";

}  // namespace sorane::testing

#pragma once

#include <QString>

namespace sorane::testing {

// Points this test process, and every process it starts, away from the user's desktop session
// before anything reads the environment: a home and XDG folders of its own in a temporary folder,
// a runtime folder, a session bus address where nothing listens, no display, sound server,
// accessibility bus, session manager or input method of the user's. Tests that need any of
// these start private ones. Models downloaded from the Hugging Face hub go to the user's hub
// cache all the same, so that they last from one run to the next.
//
// Each test process has a session of its own (in scripts/test's folder for the run, when there
// is one); the processes it starts share it, and the environment is left as it is inside one.
// Returns the session's folder.
QString leaveTheUserSession();

}  // namespace sorane::testing

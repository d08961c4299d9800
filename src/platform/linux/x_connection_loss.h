#pragma once

namespace sorane {

// Ends the process with a log line saying why when the X server goes away, whichever
// connection notices first: ours through Xlib, or Qt's own. Call once the application exists
// (Qt installs an Xlib handler of its own while it starts).
void endProcessWhenXConnectionIsLost();

}  // namespace sorane

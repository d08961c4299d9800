#pragma once

#include "app/app_model.h"

#include <QProcessEnvironment>
#include <QStringList>

#include <functional>
#include <optional>

namespace sorane {

struct LinuxAppOptions {
    // Whether the application folder lies in a temporary place; empty: AppLocation's detection.
    std::optional<bool> isTranslocated;
    // The move into an Applications folder, pointing the login item at the new copy before the
    // relaunch: the error text, or an empty text when the application is ending. Empty:
    // AppLocation::moveAndRelaunch.
    std::function<QString(LoginItem& loginItem)> moveAndRelaunch;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};

// The real desktop pieces of an X11 session, for the application model: the preferences files
// (launch arguments first), the system clock, AT-SPI, the sound server, XInput 2 keys, the
// XDG autostart entry, the cue sounds, the desktop's settings tool, the X clipboard and the
// XTest paste. Call it once the QApplication exists; set makeOverlay on the result.
AppServices linuxAppServices(const QStringList& arguments, LinuxAppOptions options = {});

// The notice for a Wayland session that also offers an X display (XWayland), for the menu's
// problem row; empty otherwise.
QString waylandSessionNotice(const QProcessEnvironment& environment);

}  // namespace sorane

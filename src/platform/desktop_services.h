#pragma once

#include "core/dictation.h"

#include <QString>

#include <optional>

namespace sorane {

// Starting the application when the user logs in.
class LoginItem {
public:
    virtual ~LoginItem() = default;
    // Registered and enabled for this installation.
    virtual bool isEnabled() = 0;
    // Registers or unregisters; the error text when that failed.
    virtual std::optional<QString> setEnabled(bool on) = 0;
    // The session's autostart started this process from our entry.
    virtual bool launchedThisProcess() = 0;
    // Points an enabled entry at another copy of the application (after a move); nothing when
    // disabled. The error text when that failed.
    virtual std::optional<QString> setExecutable(const QString& executable) = 0;
};

// The two short sounds of a dictation: start, and stop or cancel.
class CuePlayer {
public:
    virtual ~CuePlayer() = default;
    // Plays nothing when the sound is missing.
    virtual void play(Cue cue) = 0;
};

// The desktop's own settings tool, opened at a page by address.
class DesktopSettings {
public:
    virtual ~DesktopSettings() = default;
    // False when nothing was opened (unknown address or desktop); the reason is logged.
    virtual bool open(const QString& address) = 0;
};

}  // namespace sorane

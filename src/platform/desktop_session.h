#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace sorane {

// How the trigger key and the text reach the windows of this desktop session. In a Wayland
// session the display's keys and clipboard only serve X11 windows (XWayland); the input
// method addon and a desktop shortcut serve the others.
struct DesktopSession {
    bool wayland = false;
    // Our input method addon runs: it reports the keys and commits the text of every field.
    bool inputMethodKeys = false;
    // The desktop's own shortcut for starting and ending a dictation, as the desktop names its
    // keys; empty while none is bound.
    std::optional<QString> shortcut;

    bool operator==(const DesktopSession&) const = default;
};

// The one line the menu and the log give a Wayland session; empty outside Wayland.
QString sessionNotice(const DesktopSession& session);

// The session as it is now, and each change of it.
class DesktopSessionSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    const DesktopSession& session() const { return session_; }
    // Starts following the session; may ask the desktop to bind its shortcut (a dialog of the desktop's).
    virtual void start() {}

Q_SIGNALS:
    void sessionChanged();
    // The desktop's shortcut was pressed: start or end a dictation.
    void toggleRequested();

protected:
    void setSession(const DesktopSession& session) {
        if (session == session_) return;
        session_ = session;
        Q_EMIT sessionChanged();
    }

private:
    DesktopSession session_;
};

}  // namespace sorane

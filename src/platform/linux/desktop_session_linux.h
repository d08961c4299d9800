#pragma once

#include "platform/desktop_session.h"

#include <QProcessEnvironment>

#include <memory>

namespace sorane {

class Fcitx5KeyboardEventSource;
class GlobalShortcutsPortal;

// A Wayland session, whether or not it also offers an X display (XWayland).
bool isWaylandSession(const QProcessEnvironment& environment);

// The session followed through the input method addon's keys and the desktop's shortcut
// portal; either may be missing. The portal is only asked in a Wayland session: elsewhere the
// display's keys serve every window.
class LinuxDesktopSession final : public DesktopSessionSource {
public:
    LinuxDesktopSession(bool wayland, std::shared_ptr<Fcitx5KeyboardEventSource> inputMethodKeys,
                        std::shared_ptr<GlobalShortcutsPortal> portal, QObject* parent = nullptr);
    void start() override;

private:
    void update();

    bool wayland_;
    std::shared_ptr<Fcitx5KeyboardEventSource> inputMethodKeys_;
    std::shared_ptr<GlobalShortcutsPortal> portal_;
};

}  // namespace sorane

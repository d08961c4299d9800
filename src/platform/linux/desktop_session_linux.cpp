#include "platform/linux/desktop_session_linux.h"

#include "platform/linux/global_shortcuts_portal.h"
#include "platform/linux/keyboard_fcitx5.h"

namespace sorane {

bool isWaylandSession(const QProcessEnvironment& environment) {
    return environment.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland") ||
           !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
}

LinuxDesktopSession::LinuxDesktopSession(bool wayland, std::shared_ptr<Fcitx5KeyboardEventSource> inputMethodKeys,
                                         std::shared_ptr<GlobalShortcutsPortal> portal, QObject* parent)
    : DesktopSessionSource(parent),
      wayland_(wayland),
      inputMethodKeys_(std::move(inputMethodKeys)),
      portal_(wayland_ ? std::move(portal) : nullptr) {
    if (inputMethodKeys_)
        connect(inputMethodKeys_.get(), &Fcitx5KeyboardEventSource::addonRunningChanged, this, [this] { update(); });
    if (portal_) {
        connect(portal_.get(), &GlobalShortcutsPortal::triggerChanged, this, [this] { update(); });
        connect(portal_.get(), &GlobalShortcutsPortal::activated, this, &DesktopSessionSource::toggleRequested);
    }
    update();
}

void LinuxDesktopSession::start() {
    if (portal_) portal_->start();
}

void LinuxDesktopSession::update() {
    DesktopSession session;
    session.wayland = wayland_;
    session.inputMethodKeys = inputMethodKeys_ && inputMethodKeys_->addonRunning();
    if (portal_) session.shortcut = portal_->trigger();
    setSession(session);
}

}  // namespace sorane

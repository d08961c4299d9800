#include "platform/linux/linux_app_services.h"

#include "platform/linux/accessibility_atspi.h"
#include "platform/linux/audio_engine_pulse.h"
#include "platform/linux/cue_player_canberra.h"
#include "platform/linux/desktop_settings_linux.h"
#include "platform/linux/fn_key_setting_linux.h"
#include "platform/linux/keyboard_xi2.h"
#include "platform/linux/login_item_xdg.h"
#include "platform/linux/paste_xtest.h"
#include "platform/linux/pasteboard_qt.h"
#include "platform/linux/preferences_file.h"

namespace sorane {

QString waylandSessionNotice(const QProcessEnvironment& environment) {
    const bool wayland = environment.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland") ||
                         !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
    if (!wayland || environment.value(QStringLiteral("DISPLAY")).isEmpty()) return {};
    return QStringLiteral("Wayland のセッションでは、キーと貼り付けが X11 で動くアプリにしか届きません");
}

AppServices linuxAppServices(const QStringList& arguments, LinuxAppOptions options) {
    AppServices services;
    auto defaults = std::make_shared<FilePreferences>(FilePreferences::standardPath(), argumentDomain(arguments));
    auto shared = std::make_shared<FilePreferences>(FilePreferences::sharedPath(), std::map<QString, PreferenceValue>{},
                                                    FilePreferences::Access::readOnly);
    services.defaults = defaults.get();
    services.shared = shared.get();
    services.keepAlive = {defaults, shared};
    services.clock = &SystemClock::shared();

    services.accessibility = std::make_shared<AtspiAccessibility>();
    services.audioDevices = std::make_shared<PulseAudioDevices>();
    services.keyboard = std::make_shared<Xi2KeyboardEventSource>();
    services.fnKeySetting = std::make_shared<DesktopFnKeySetting>();

    auto loginItem = std::make_shared<XdgAutostartLoginItem>(
        XdgAutostartLoginItem::Options{.arguments = arguments, .environment = options.environment});
    services.loginItem = loginItem;

    CanberraCuePlayer::Options cues;
    if (options.environment.value(QStringLiteral("XDG_CURRENT_DESKTOP")).contains(QLatin1String("GNOME")))
        cues.eventSoundsOn = gnomeEventSoundsSwitch();
    services.cues = std::make_shared<CanberraCuePlayer>(std::move(cues));
    services.desktopSettings =
        std::make_shared<LinuxDesktopSettings>(LinuxDesktopSettings::Options{.environment = options.environment});

    services.pasteboard = std::make_shared<QtPasteboard>();
    auto paste = std::make_shared<XTestPaste>();
    services.sendPaste = [paste] { paste->sendPaste(); };

    services.arguments = arguments;
    services.environment = options.environment;
    services.isTranslocated = options.isTranslocated;
    if (options.moveAndRelaunch)
        services.moveAndRelaunch = [move = options.moveAndRelaunch, loginItem] { return move(*loginItem); };
    services.sessionNotice = waylandSessionNotice(options.environment);
    return services;
}

}  // namespace sorane

#include "platform/linux/input_method_fcitx5.h"
#include "platform/linux/input_method_ibus.h"
#include "platform/linux/linux_app_services.h"

#include "app/app_location.h"
#include "core/log.h"
#include "history/history_file.h"

#include "platform/linux/accessibility_atspi.h"
#include "platform/linux/audio_engine_pulse.h"
#include "platform/linux/cue_player_canberra.h"
#include "platform/linux/desktop_session_linux.h"
#include "platform/linux/desktop_settings_linux.h"
#include "platform/linux/fn_key_setting_linux.h"
#include "platform/linux/global_shortcuts_portal.h"
#include "keys/combined_keyboard.h"
#include "platform/linux/keyboard_fcitx5.h"
#include "platform/linux/keyboard_xi2.h"
#include "platform/linux/login_item_xdg.h"
#include "platform/linux/paste_xtest.h"
#include "platform/linux/pasteboard_qt.h"
#include "platform/linux/preferences_file.h"
#include "platform/linux/tray_panel_x11.h"
#include "platform/linux/wayland_clipboard.h"

namespace sorane {

QString waylandSessionNotice(const QProcessEnvironment& environment) {
    if (environment.value(QStringLiteral("DISPLAY")).isEmpty()) return {};
    return sessionNotice(DesktopSession{.wayland = isWaylandSession(environment)});
}

namespace {

// The move of the running application folder; an enabled login item follows it.
QString moveWithLoginItem(LoginItem& loginItem) {
    const std::optional<AppLocation::MoveFailure> failure =
        AppLocation::moveAndRelaunch([&loginItem](const QString& executable) {
            // The callback returns nothing, so a failed rewrite of the entry is logged and does
            // not reach the caller as a move failure.
            if (const std::optional<QString> error = loginItem.setExecutable(executable))
                log::error("ログイン時の起動を新しい場所に向けられない: %{public}s", {*error});
        });
    return failure ? failure->description : QString();
}

}  // namespace

AppServices linuxAppServices(const QStringList& arguments, LinuxAppOptions options) {
    AppServices services;
    auto defaults = std::make_shared<FilePreferences>(FilePreferences::standardPath(), argumentDomain(arguments));
    // Temporary save files left by a process that was killed mid-save.
    defaults->removeStaleSaveFiles();
    // The dictionary in a file of its own: a settings write stays small however large it grows.
    auto dictionary = std::make_shared<FilePreferences>(FilePreferences::dictionaryPath());
    dictionary->removeStaleSaveFiles();
    history::removeStaleSaveFiles();
    auto shared = std::make_shared<FilePreferences>(FilePreferences::sharedPath(), std::map<QString, PreferenceValue>{},
                                                    FilePreferences::Access::readOnly);
    services.defaults = defaults.get();
    services.shared = shared.get();
    services.dictionary = dictionary.get();
    services.keepAlive = {defaults, shared, dictionary};
    services.clock = &SystemClock::shared();

    services.accessibility = std::make_shared<AtspiAccessibility>();
    services.audioDevices = std::make_shared<PulseAudioDevices>();
    // The display's raw keys see every X window; the input method's see the focused field,
    // Wayland windows included.
    auto inputMethodKeys = std::make_shared<Fcitx5KeyboardEventSource>(QDBusConnection::sessionBus());
    services.keyboard = std::make_shared<CombinedKeyboardEventSource>(
        std::vector<std::shared_ptr<KeyboardEventSource>>{std::make_shared<Xi2KeyboardEventSource>(), inputMethodKeys},
        SystemClock::shared());
    services.fnKeySetting = std::make_shared<DesktopFnKeySetting>();

    auto loginItem = std::make_shared<XdgAutostartLoginItem>(
        XdgAutostartLoginItem::Options{.arguments = arguments, .environment = options.environment});
    services.loginItem = loginItem;
    // The session manager's id for this start is ours alone: the programs we start must not
    // present it as theirs.
    qunsetenv("DESKTOP_AUTOSTART_ID");

    CanberraCuePlayer::Options cues;
    if (options.environment.value(QStringLiteral("XDG_CURRENT_DESKTOP")).contains(QLatin1String("GNOME")))
        cues.eventSoundsOn = gnomeEventSoundsSwitch();
    services.cues = std::make_shared<CanberraCuePlayer>(std::move(cues));
    services.desktopSettings =
        std::make_shared<LinuxDesktopSettings>(LinuxDesktopSettings::Options{.environment = options.environment});
    services.trayPanel = std::make_shared<X11TrayPanel>();

    services.pasteboard = std::make_shared<QtPasteboard>();
    services.primarySelection = std::make_shared<QtPasteboard>(QtPasteboard::Selection::primary);
    auto paste = std::make_shared<XTestPaste>();
    services.pasteKeystroke = paste;
    // A native Wayland window has the focus when no X window of XWayland's has it.
    services.nativeClipboard = std::make_shared<WaylandClipboard>(isWaylandSession(options.environment),
                                                                  [paste] { return paste->focusedWindow().window != 0; });
    // fcitx5 with our addon, else IBus with our engine; a session runs one of them at most.
    auto ibus = std::make_shared<IBusInputMethod>(IBusInputMethod::Options{.environment = options.environment});
    ibus->startWatching();
    services.inputMethod = std::make_shared<InputMethodChain>(std::vector<std::shared_ptr<InputMethod>>{
        std::make_shared<Fcitx5InputMethod>(QDBusConnection::sessionBus()), ibus});

    services.arguments = arguments;
    services.environment = options.environment;
    services.isTranslocated = options.isTranslocated.value_or(AppLocation::isTranslocated());
    if (!options.moveAndRelaunch) options.moveAndRelaunch = moveWithLoginItem;
    services.moveAndRelaunch = [move = options.moveAndRelaunch, loginItem] { return move(*loginItem); };
    services.sessionNotice = waylandSessionNotice(options.environment);
    // What reaches the windows of a Wayland session follows the addon and the desktop's shortcut.
    const bool wayland = isWaylandSession(options.environment);
    services.session = std::make_shared<LinuxDesktopSession>(
        wayland, inputMethodKeys,
        wayland ? std::make_shared<GlobalShortcutsPortal>(QDBusConnection::sessionBus()) : nullptr);
    return services;
}

}  // namespace sorane

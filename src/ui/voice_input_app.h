#pragma once

#include "ui/app_windows.h"
#include "ui/tray_icon.h"

#include <QObject>
#include <QQmlEngine>

namespace sorane {

class AppModel;

// What the application consists of on screen: the tray icon with its menu and the windows
// "home", "guide" and "settings", over the one model. It also takes the two application
// events: the end of launching and a reopen request from a later start.
class VoiceInputApp : public QObject {
    Q_OBJECT

public:
    explicit VoiceInputApp(AppModel& model, QObject* parent = nullptr);
    ~VoiceInputApp() override;

    // Shows the tray icon (whose start-up task follows) and reports the end of launching in a
    // later turn of the event loop.
    void launch();

    // The end of launching: the login-item answer, start, and the window after launch.
    void didFinishLaunching();
    // A later start of the application asked this one to reopen: the home window, at the
    // section the model holds.
    void reopen();

    AppWindows& windows() { return windows_; }
    TrayIcon& tray() { return tray_; }
    QQmlEngine& engine() { return engine_; }

private:
    AppModel& model_;
    QQmlEngine engine_;
    AppWindows windows_;
    TrayIcon tray_;
};

}  // namespace sorane

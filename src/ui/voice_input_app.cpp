/*
 * Puts the application's parts together: it registers the three windows by identifier, gives the
 * tray the means to open them and to quit, and reports windows that cannot be built. launch()
 * shows the tray at once and leaves the model's start to the event loop.
 */
#include "ui/voice_input_app.h"

#include "app/app_model.h"
#include "app/launch_arguments.h"
#include "core/log.h"

#include <QCoreApplication>
#include <QTimer>

namespace sorane {

namespace {

TrayIcon::Actions trayActions(AppWindows& windows) {
    TrayIcon::Actions actions;
    // Holds a reference to the windows, so they must outlive the tray that keeps these actions.
    actions.openWindow = [&windows](const QString& identifier) { windows.open(identifier); };
    actions.openSettings = [&windows] { windows.open(QStringLiteral("settings")); };
    actions.quit = [] { QCoreApplication::quit(); };
    return actions;
}

}  // namespace

// Members are built in the order the class declares them, not the order written here: engine_ must
// precede windows_, and windows_ must precede tray_.
VoiceInputApp::VoiceInputApp(AppModel& model, QObject* parent)
    : QObject(parent), model_(model), windows_(engine_), tray_(model, trayActions(windows_)) {
    const LaunchArguments arguments =
        LaunchArguments::parse(model.arguments(), runsUnderTestHarness(model.services().environment));
    const QVariant modelValue = QVariant::fromValue(static_cast<QObject*>(&model));
    windows_.add(QStringLiteral("home"), QStringLiteral("HomeWindow"), {{QStringLiteral("model"), modelValue}});
    windows_.add(QStringLiteral("guide"), QStringLiteral("GuideWindow"),
                 {{QStringLiteral("model"), modelValue}, {QStringLiteral("initialTopic"), rawValue(arguments.guideTopic)}});
    windows_.add(QStringLiteral("settings"), QStringLiteral("SettingsWindow"), {{QStringLiteral("model"), modelValue}});
    // Told where the application's other problems are: the tray menu's problem row, and a notice
    // at the tray when the desktop shows them.
    connect(&windows_, &AppWindows::buildFailed, this, [this] {
        const QString text = QString::fromUtf16(AppWindows::cannotBuildText);
        model_.controller().setLastError(text);
        if (QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages())
            tray_.systemTrayIcon().showMessage(QStringLiteral("Sorane"), text, QSystemTrayIcon::Warning);
    });
}

VoiceInputApp::~VoiceInputApp() = default;

void VoiceInputApp::launch() {
    // A missing tray is only logged; launching goes on.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        log::error("トレイが見つかりません。キーでの音声入力はそのまま使えます。窓は Sorane をもう一度起動すると開きます");
    tray_.show();
    // Runs on a later turn of the event loop, after launch() has returned.
    QTimer::singleShot(0, this, &VoiceInputApp::didFinishLaunching);
}

void VoiceInputApp::didFinishLaunching() {
    // Both flags are set before start() and showLaunchWindow(), so those calls see final values.
    // TrayIcon::startUp asks for the launch window too, so the model gets that request from two
    // places.
    model_.launchedAsLoginItem = model_.loginItemLaunchedThisProcess();
    model_.didFinishLaunching = true;
    model_.start();
    model_.showLaunchWindow();
}

void VoiceInputApp::reopen() { model_.openHome(); }

}  // namespace sorane

#include "app/app_model.h"
#include "app/launch_arguments.h"
#include "app/single_instance.h"
#include "audio/whisper/kernels.h"
#include "audio/speech_model_store.h"
#include "audio/whisper_engine.h"
#include "core/log.h"
#include "history/history_file.h"
#include "platform/linux/linux_app_services.h"
#include "platform/linux/x_connection_loss.h"
#include "ui/app_fonts.h"
#include "ui/app_icons.h"
#include "ui/listening_overlay.h"
#include "ui/qt_translations.h"
#include "ui/scene_graph.h"
#include "ui/voice_input_app.h"

#include <QApplication>
#include <QDBusConnection>
#include <QProcessEnvironment>

#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    using namespace sorane;
    const bool hasX = !qEnvironmentVariableIsEmpty("DISPLAY");
    if (!hasX && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
        // What to do, not only what is missing: this is all a user started from a terminal sees.
        const char* what = wayland ? "Wayland だけのセッションでは動けません。X11 の画面(XWayland)が要ります。"
                                     "XWayland のあるデスクトップで起動してください"
                                   : "デスクトップにログインして、その中の端末かメニューから起動してください";
        std::fprintf(stderr, "Sorane: デスクトップの画面が見つかりません(DISPLAY が設定されていません)\n%s\n", what);
        log::error("デスクトップの画面が見つかりません(DISPLAY が設定されていません)");
        log::error("%{public}s", {QString::fromUtf8(what)});
        return 1;
    }
    // Keys, clipboard and paste all speak X11: in a Wayland session that offers X, run over it.
    if (hasX && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");

    useSoftwareSceneGraph();

    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Sorane"));
    app.setOrganizationDomain(QStringLiteral("pelgo.com"));
    app.setDesktopFileName(QString::fromLatin1(applicationIconName));
    // The tray icon keeps the application alive, not its windows.
    app.setQuitOnLastWindowClosed(false);
    endProcessWhenXConnectionIsLost();

    // A later start only hands its request to the running instance: nothing slow before that.
    const bool toggle = hasLaunchFlag(app.arguments(), QLatin1String(launch::toggle));
    SingleInstance instance(QDBusConnection::sessionBus());
    switch (instance.claim(10000, toggle ? SingleInstance::Request::toggleDictation : SingleInstance::Request::reopen)) {
    case SingleInstance::Outcome::reopened: return 0;
    case SingleInstance::Outcome::failed: return 1;
    case SingleInstance::Outcome::first:
    case SingleInstance::Outcome::noBus: break;
    }
    preferJapaneseFonts();
    installQtTranslations(app);

    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const LaunchArguments arguments = LaunchArguments::parse(app.arguments(), runsUnderTestHarness(environment));
    // Before anything can read the history.
    if (arguments.historyFile) history::setFileURLOverride(*arguments.historyFile);

    addApplicationIconPath(app.applicationDirPath());
    app.setWindowIcon(soraneIcon(QString::fromLatin1(applicationIconName)));

    LinuxAppOptions options;
    options.environment = environment;
    AppServices services = linuxAppServices(app.arguments(), std::move(options));
    services.makeOverlay = makeListeningOverlay;
    // The speech models from the hub's standard cache, run by our own inference.
    services.speechModels = hubModelStore();
    services.loadSpeechModel = WhisperEngine::whisperModelLoader();
    // The application's choice, not the engine's: benchmarks and tools set their own thread count.
    whisper::kernels::useComputeThreads();
    // The one model of the process. It outlives the windows and the tray that show it, and goes
    // before the application object: the overlay's engine and the sound and desktop connections
    // end with it.
    const auto model = std::make_unique<AppModel>(std::move(services));
    AppModel::setShared(model.get());

    VoiceInputApp shell(*model);
    QObject::connect(&instance, &SingleInstance::reopenRequested, &shell, &VoiceInputApp::reopen);
    QObject::connect(&instance, &SingleInstance::toggleRequested, model.get(), &AppModel::toggleDictation);
    shell.launch();
    // The first start by a shortcut's command also starts the dictation it was asked for.
    if (arguments.toggle) QMetaObject::invokeMethod(model.get(), &AppModel::toggleDictation, Qt::QueuedConnection);
    return app.exec();
}

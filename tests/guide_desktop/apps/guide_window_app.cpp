// The guide and settings windows in a process of their own, for the desktop tests that read them
// from outside (a screen reader over the accessibility bus) or drive a dictation into them.
//
//   guide_window_app guide <topic>     the guide over a model of fakes
//   guide_window_app settings          the settings window over a model of fakes
//   guide_window_app road <pulse server> <models folder>
//                                      the guide on the dictation topic over the real microphone
//                                      (that PulseAudio server), recognizer, clipboard and paste
//
// It answers each command on standard input with one line, after the window drew:
//   topic <raw>   -> ok              size -> size <window width> <window height> <page height>
//   grab <png>    -> grab <saved 1|0> <image width> <window width> <window's device pixel ratio>
//   focus -> focused yes|no          tap -> ok (a press and release of the trigger key)
//   heard -> heard yes|no            (the capture heard a voice and then quiet)
//   state -> state <phase> <status, base64> <practice text, base64>
// The first line is "ready <X window id>".

#include "fakes/test_speech_model.h"
#include "fakes/quick_textures.h"
#include "history/history_file.h"
#include "platform/linux/audio_engine_pulse.h"
#include "platform/linux/paste_xtest.h"
#include "platform/linux/pasteboard_qt.h"
#include "shell/model_fixture.h"
#include "ui/app_fonts.h"
#include "ui/app_windows.h"
#include "ui/guide_model.h"
#include "ui/scene_graph.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QMetaEnum>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <functional>
#include <iostream>
#include <string>

using namespace sorane;

namespace {

void say(const QByteArray& line) { std::cout << line.constData() << std::endl; }

QObject* findNamed(QObject* root, const QString& name) {
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    if (auto* item = qobject_cast<QQuickItem*>(root))
        for (QQuickItem* child : item->childItems())
            if (QObject* found = findNamed(child, name)) return found;
    for (QObject* child : root->children())
        if (QObject* found = findNamed(child, name)) return found;
    return nullptr;
}

// Answers once the window has drawn what the command changed. Frames are reported from the
// render thread: several may be queued before the first report arrives.
void afterFrame(QQuickWindow* window, std::function<void()> answer) {
    auto connection = std::make_shared<QMetaObject::Connection>();
    auto answered = std::make_shared<bool>(false);
    *connection = QObject::connect(window, &QQuickWindow::frameSwapped, window, [connection, answered, answer] {
        QObject::disconnect(*connection);
        if (*answered) return;
        *answered = true;
        answer();
    });
    window->update();
}

bool waitFor(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    useSoftwareSceneGraph();  // as the application draws
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Sorane"));
    preferJapaneseFonts();
    const QStringList arguments = app.arguments();
    const QString mode = arguments.value(1);
    const bool road = mode == QLatin1String("road");

    QTemporaryDir folder;
    history::setFileURLOverride(folder.filePath(QString::fromLatin1(history::fileName)));
    testing::ModelFixture fixture;
    fixture.setUpDone();
    fixture.defaults.setBool(QStringLiteral("guideSeen"), false);
    fixture.audio->status = MicAuthorization::denied;

    std::shared_ptr<PulseAudioDevices> pulse;
    std::unique_ptr<AppModel> realModel;
    AppModel* model = nullptr;
    if (road) {
        // The microphone, the recognizer, the clipboard and the paste are the real ones.
        PulseOptions options;
        options.server = arguments.value(2).toUtf8();
        options.stallTimeout = std::chrono::milliseconds(1000);
        pulse = std::make_shared<PulseAudioDevices>(options);
        auto engine = testing::testSpeechEngine();
        if (!engine) return 2;
        fixture.defaults.setString(QStringLiteral("language"), QStringLiteral("en"));
        AppServices services;
        services.defaults = &fixture.defaults;
        services.shared = &fixture.shared;
        services.accessibility = fixture.accessibility;
        services.audioDevices = pulse;
        services.keyboard = fixture.keyboard;
        services.loginItem = fixture.loginItem;
        services.pasteboard = std::make_shared<QtPasteboard>();
        services.pasteKeystroke = std::make_shared<XTestPaste>();
        services.engine = engine;
        realModel = std::make_unique<AppModel>(std::move(services));
        model = realModel.get();
        model->didFinishLaunching = true;
        model->start();
    } else {
        model = &fixture.make();
    }

    QQmlEngine engine;
    AppWindows windows(engine);
    const QVariant modelValue = QVariant::fromValue(static_cast<QObject*>(model));
    const QString topic = road ? QStringLiteral("dictate") : arguments.value(2, QStringLiteral("setup"));
    windows.add(QStringLiteral("guide"), QStringLiteral("GuideWindow"),
                {{QStringLiteral("model"), modelValue}, {QStringLiteral("initialTopic"), topic}});
    windows.add(QStringLiteral("settings"), QStringLiteral("SettingsWindow"), {{QStringLiteral("model"), modelValue}});
    const QString id = mode == QLatin1String("settings") ? QStringLiteral("settings") : QStringLiteral("guide");
    if (!windows.open(id)) return 1;
    QQuickWindow* window = windows.window(id);
    auto* guide = qobject_cast<GuideModel*>(findNamed(window->contentItem(), QStringLiteral("guideModel")));
    if (!guide) guide = window->findChild<GuideModel*>();

    double keyTime = 100;
    const auto field = [window] { return qobject_cast<QQuickItem*>(findNamed(window->contentItem(), QStringLiteral("guidePractice"))); };

    const auto run = [&](const QString& line) {
        const QString command = line.section(u' ', 0, 0);
        const QString value = line.section(u' ', 1);
        if (command == QLatin1String("topic") && guide) {
            guide->setTopic(value);
            afterFrame(window, [] { say("ok"); });
        } else if (command == QLatin1String("size")) {
            QObject* page = findNamed(window->contentItem(), QStringLiteral("settingsPage"));
            const int pageHeight = page ? static_cast<int>(qobject_cast<QQuickItem*>(page)->height()) : -1;
            say(QStringLiteral("size %1 %2 %3").arg(window->width()).arg(window->height()).arg(pageHeight).toUtf8());
        } else if (command == QLatin1String("grab")) {
            const QImage image = window->grabWindow();
            // The software scene graph's grab is drawn at the device pixel ratio but not marked with it.
            say(QStringLiteral("grab %1 %2 %3 %4").arg(image.save(value) ? 1 : 0).arg(image.width()).arg(window->width())
                    .arg(window->devicePixelRatio()).toUtf8());
        } else if (command == QLatin1String("focus")) {
            window->requestActivate();
            QQuickItem* practice = field();
            const bool focused = practice && waitFor([&] {
                practice->forceActiveFocus();
                return window->isActive() && practice->hasActiveFocus();
            }, 10000);
            say(focused ? "focused yes" : "focused no");
        } else if (command == QLatin1String("tap")) {
            fixture.keyboard->flagsChanged(keycode::rightControl, modifier::rightControl | modifier::control, keyTime += 0.01);
            fixture.keyboard->flagsChanged(keycode::rightControl, 0, keyTime += 0.1);
            keyTime += 1;
            QCoreApplication::processEvents();
            say("ok");
        } else if (command == QLatin1String("heard")) {
            // The feed has been written: the capture has heard the voice, then the quiet after it.
            AudioSource& mic = model->controller().audio();
            const bool heard = waitFor([&] { return mic.lastVoice() && mic.level() == 0; }, 15000);
            say(heard ? "heard yes" : "heard no");
        } else if (command == QLatin1String("state")) {
            const QByteArray phase = QMetaEnum::fromType<VoiceInputController::Phase>().valueToKey(int(model->controller().phase()));
            const QString status = guide ? guide->statusText() : QString();
            const QString practice = guide ? guide->practice() : QString();
            say("state " + phase + ' ' + status.toUtf8().toBase64() + ' ' + practice.toUtf8().toBase64());
        } else {
            say("unknown");
        }
    };

    QSocketNotifier input(fileno(stdin), QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        std::string line;
        if (!std::getline(std::cin, line)) return QCoreApplication::quit();
        const QString command = QString::fromStdString(line).trimmed();
        if (!command.isEmpty()) run(command);
    });
    afterFrame(window, [window] { say("ready " + QByteArray::number(qulonglong(window->winId()))); });
    const int code = app.exec();
    testing::releaseQuickTextures({windows.window(QStringLiteral("guide")), windows.window(QStringLiteral("settings"))});
    history::setFileURLOverride(std::nullopt);
    return code;
}

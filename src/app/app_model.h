#pragma once

#include "audio/model_state.h"
#include "audio/recognizer.h"
#include "audio/speech_model_choice.h"
#include "audio/whisper_engine.h"
#include "core/clock.h"
#include "core/settings.h"
#include "core/voice_input_controller.h"
#include "keys/fn_usage.h"
#include "platform/accessibility.h"
#include "platform/audio_engine.h"
#include "platform/desktop_services.h"
#include "platform/desktop_session.h"
#include "platform/fn_key_setting.h"
#include "platform/keyboard_events.h"
#include "platform/paste_keystroke.h"
#include "platform/input_method.h"
#include "platform/native_clipboard.h"
#include "platform/pasteboard.h"
#include "platform/preferences.h"
#include "platform/tray_panel.h"
#include "text/edit_watcher.h"
#include "vocabulary/mac_vocabulary.h"

#include <QObject>
#include <QProcessEnvironment>
#include <QStringList>
#include <QThreadPool>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace sorane {

class HotkeyMonitor;
class TextInserter;

// The home window's sections, persisted nowhere; raw values are the launch argument's words.
enum class HomeSection { home, dictionary, history, settings };
QString rawValue(HomeSection section);
std::optional<HomeSection> homeSectionFromRaw(const QString& raw);

// The history entry recorded last, so that a later correction can be written into it.
struct HistoryLink {
    std::optional<QUuid> id;
    std::optional<QString> text;
};

// Everything the model needs from the desktop, injected so that the logic runs on fakes.
// Required: defaults, accessibility, audioDevices, pasteboard. The others may be left empty:
// no shared store reads as unavailable, no clock is the system clock, no login item is never
// enabled, no cues or settings tool do nothing, no keyboard watches nothing.
struct AppServices {
    Preferences* defaults = nullptr;  // the user's preferences (settings, dictionary)
    // Where the dictionary record is kept when not among the defaults: a store of its own, so
    // that no settings write rewrites the dictionary and the dictionary saves in the background.
    // Empty: the defaults.
    Preferences* dictionary = nullptr;
    Preferences* shared = nullptr;    // the group's shared preferences, read only
    Clock* clock = nullptr;           // the loops, the inserter's restore and the watcher's checks
    // What the raw pointers above point into, when the services own it.
    std::vector<std::shared_ptr<void>> keepAlive;
    std::shared_ptr<Accessibility> accessibility;
    std::shared_ptr<AudioDevices> audioDevices;
    std::shared_ptr<KeyboardEventSource> keyboard;
    std::shared_ptr<FnKeySetting> fnKeySetting;
    std::shared_ptr<LoginItem> loginItem;
    std::shared_ptr<CuePlayer> cues;
    std::shared_ptr<DesktopSettings> desktopSettings;
    // The tray's looks, for the icon's colour (may be empty: the icons as the theme has them).
    std::shared_ptr<TrayPanel> trayPanel;
    // The text output: the clipboard, the paste keystroke, and the primary selection that some
    // terminals paste from (may be empty).
    std::shared_ptr<Pasteboard> pasteboard;
    std::shared_ptr<PasteKeystroke> pasteKeystroke;
    std::shared_ptr<Pasteboard> primarySelection;
    // The user's input method, tried before the clipboard.
    std::shared_ptr<InputMethod> inputMethod;
    // The clipboard of the windows that the pasteboard cannot reach (may be empty).
    std::shared_ptr<NativeClipboard> nativeClipboard;
    // The recognizer engine; empty: the model makes the process's Whisper engine on speechModels
    // and loadSpeechModel (either may be empty too: then no model can be had).
    std::shared_ptr<RecognizerEngine> engine;
    std::shared_ptr<SpeechModelStore> speechModels;
    WhisperEngine::ModelLoader loadSpeechModel;
    // Makes and starts the listening overlay once `start` runs (the overlay lives in the user
    // interface); empty: no overlay.
    std::function<std::unique_ptr<QObject>(class AppModel&)> makeOverlay;
    QStringList arguments;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    bool isTranslocated = false;
    // Moves the application folder and relaunches: the error text, or an empty text when the
    // move succeeded and the application is ending.
    std::function<QString()> moveAndRelaunch;
    // Problems of the session the user should see at once (a Wayland session served over X),
    // for the menu's problem row; empty when there is none. Stands until `session` says otherwise.
    QString sessionNotice;
    // What reaches the windows of this session, as it changes; may be empty.
    std::shared_ptr<DesktopSessionSource> session;
};

// The one application model of the process: builds and wires the dictation parts, runs the
// background loops, and holds what the tray menu and the windows show. Main thread only.
class AppModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(sorane::VoiceInputSettings* settings READ settingsObject CONSTANT)
    Q_PROPERTY(sorane::VoiceInputController* controller READ controllerObject CONSTANT)
    Q_PROPERTY(sorane::MacVocabulary* vocabulary READ vocabularyObject CONSTANT)
    Q_PROPERTY(bool accessibilityTrusted READ accessibilityTrusted NOTIFY accessibilityTrustedChanged)
    Q_PROPERTY(int micStatus READ micStatusValue NOTIFY micStatusChanged)
    Q_PROPERTY(int modelStateKind READ modelStateKind NOTIFY modelStateChanged)
    Q_PROPERTY(QString modelStateText READ modelStateDisplayText NOTIFY modelStateChanged)
    Q_PROPERTY(QString speechModel READ speechModel WRITE setSpeechModel NOTIFY speechModelChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(int fnUsage READ fnUsageValue NOTIFY fnUsageChanged)
    Q_PROPERTY(bool keyIsDown READ keyIsDown NOTIFY keyIsDownChanged)
    Q_PROPERTY(bool keyDetected READ keyDetected NOTIFY keyDetectedChanged)
    Q_PROPERTY(bool keyTestOnly READ keyTestOnly WRITE setKeyTestOnly NOTIFY keyTestOnlyChanged)
    Q_PROPERTY(QString homeSection READ homeSectionRaw WRITE setHomeSectionRaw NOTIFY homeSectionChanged)
    Q_PROPERTY(bool isTranslocated READ isTranslocated CONSTANT)
    Q_PROPERTY(QString moveError READ moveErrorText NOTIFY moveErrorChanged)
    Q_PROPERTY(bool fnKeyConflict READ fnKeyConflict NOTIFY derivedChanged)
    Q_PROPERTY(bool permissionsReady READ permissionsReady NOTIFY derivedChanged)
    Q_PROPERTY(bool setupComplete READ setupComplete NOTIFY derivedChanged)
    Q_PROPERTY(QString sessionNotice READ sessionNotice NOTIFY sessionChanged)

public:
    explicit AppModel(AppServices services, QObject* parent = nullptr);
    ~AppModel() override;

    // The process's instance, made once by the entry and never released.
    static AppModel& shared();
    static bool hasShared();
    static void setShared(AppModel* model);

    VoiceInputSettings& settings() { return *settings_; }
    VoiceInputController& controller() { return *controller_; }
    MacVocabulary& vocabulary() { return *vocabulary_; }
    EditWatcher& watcher() { return *watcher_; }
    Clock& clock() { return *services_.clock; }
    Preferences& defaults() { return *services_.defaults; }
    Preferences& sharedDefaults() { return *services_.shared; }
    const QStringList& arguments() const { return services_.arguments; }
    const AppServices& services() const { return services_; }
    const HistoryLink& historyLink() const { return *historyLink_; }
    std::shared_ptr<RecognizerEngine> engine() const { return engine_; }

    bool accessibilityTrusted() const { return accessibilityTrusted_; }
    MicAuthorization micStatus() const { return micStatus_; }
    const ModelState& modelState() const { return modelState_; }
    bool launchAtLogin() const { return launchAtLogin_; }
    FnUsage fnUsage() const { return fnUsage_; }
    bool keyIsDown() const { return keyIsDown_; }
    bool keyDetected() const { return keyDetected_; }
    bool keyTestOnly() const { return keyTestOnly_; }
    void setKeyTestOnly(bool value);
    HomeSection homeSection() const { return homeSection_; }
    void setHomeSection(HomeSection value);
    bool isTranslocated() const { return services_.isTranslocated; }
    const std::optional<QString>& moveError() const { return moveError_; }
    QString sessionNotice() const;
    // The session as the settings and the guide explain it (an X11 session without a source).
    DesktopSession desktopSession() const;

    // Set by the tray icon's start-up task; opens (or brings forward) the window with that identifier.
    void setOpenWindowAction(std::function<void(const QString&)> action);
    bool hasOpenWindowAction() const { return static_cast<bool>(openWindowAction_); }
    // Set by the entry when launching has finished, before start and showLaunchWindow;
    // loginItemLaunchedThisProcess() answers the first.
    bool launchedAsLoginItem = false;
    bool didFinishLaunching = false;
    bool loginItemLaunchedThisProcess() const;
    bool launchWindowShown() const { return launchWindowShown_; }

    bool fnKeyConflict() const;
    bool permissionsReady() const;
    bool setupComplete() const;
    bool underTestHarness() const;

    HotkeyMonitor* monitor() const { return monitor_.get(); }
    QObject* overlay() const { return overlay_.get(); }

    Q_INVOKABLE void start();
    // Starts a dictation or ends the one listening, as a tap of the trigger key does.
    Q_INVOKABLE void toggleDictation();
    Q_INVOKABLE void showLaunchWindow();
    void openHome(std::optional<HomeSection> section = std::nullopt);
    Q_INVOKABLE void openHome(const QString& section);
    Q_INVOKABLE void openGuide();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void requestAccessibility();
    // The guide's microphone button: there is no prompt on a plain desktop; it re-reads the state.
    Q_INVOKABLE void requestMicrophone();
    QCoro::Task<> checkModel(InputLanguage language);
    Q_INVOKABLE void checkModelForCurrentLanguage();
    // Stops the download that is running; the state becomes missing.
    Q_INVOKABLE void cancelModelDownload();
    // The stored form of the chosen speech model (SpeechModelChoice); a change is kept and the
    // new model checked for the current language.
    QString speechModel() const;
    void setSpeechModel(const QString& stored);
    // The download size of a hub model (0 when unknown). Throws nothing.
    QCoro::Task<qint64> speechModelSize(QString repo);
    // Called by the speech service on its dictation's thread when the model is missing: the
    // download the screens show (the one running, or a new one) and its end. Blocks.
    QString awaitModel(InputLanguage language);
    Q_INVOKABLE void setLaunchAtLogin(bool on);
    Q_INVOKABLE void eraseAllData();
    Q_INVOKABLE void moveToApplications();
    Q_INVOKABLE void openSettingsPane(const QString& address);
    // The pane address the desktop's settings tool could not open last (unknown desktop, no
    // tool); empty once a pane opened. The windows tell the user what to open instead.
    const QString& settingsPaneFailure() const { return settingsPaneFailure_; }

    // The record and learn functions the controller and the watcher are wired with.
    void record(const QString& text);
    void learn(const QString& inserted, const QString& edited);
    // Called by the speech service from any thread.
    void reportSpeechFailure(const QString& message);

    // The settings pane addresses of the screens; the desktop's settings tool maps them to its pages.
    static const QString accessibilityPaneAddress;
    static const QString microphonePaneAddress;
    static const QString keyboardPaneAddress;

    VoiceInputSettings* settingsObject() { return settings_.get(); }
    VoiceInputController* controllerObject() { return controller_.get(); }
    MacVocabulary* vocabularyObject() { return vocabulary_.get(); }
    int micStatusValue() const { return static_cast<int>(micStatus_); }
    int modelStateKind() const { return static_cast<int>(modelState_.kind()); }
    QString modelStateDisplayText() const { return modelStateText(modelState_); }
    int fnUsageValue() const { return rawValue(fnUsage_); }
    QString homeSectionRaw() const { return rawValue(homeSection_); }
    void setHomeSectionRaw(const QString& raw);
    QString moveErrorText() const { return moveError_.value_or(QString()); }

Q_SIGNALS:
    void accessibilityTrustedChanged();
    void micStatusChanged();
    void modelStateChanged();
    void speechModelChanged();
    void launchAtLoginChanged();
    void fnUsageChanged();
    void keyIsDownChanged();
    void keyDetectedChanged();
    void keyTestOnlyChanged();
    void homeSectionChanged();
    void moveErrorChanged();
    void settingsPaneFailureChanged();
    // Any input of fnKeyConflict, permissionsReady or setupComplete changed.
    void derivedChanged();
    // The desktop session's explanation changed (the input method addon came or went, a shortcut was bound).
    void sessionChanged();
    // This process changed the history file: a dictation's entry or its correction, or erased it all.
    void historyWritten();

private:
    void setAccessibilityTrusted(bool value);
    void setMicStatus(MicAuthorization value);
    void setModelState(ModelState value);
    void setLaunchAtLoginValue(bool value);
    void setFnUsage(FnUsage value);
    void setKeyIsDown(bool value);
    void setKeyDetected(bool value);
    void setMoveError(std::optional<QString> value);
    void preloadInBackground(InputLanguage language);
    void releaseModelWaiters(const QString& problem);
    void updatePromptWords();

    AppServices services_;
    std::unique_ptr<VoiceInputSettings> settings_;
    std::unique_ptr<VocabularyStore> vocabularyStore_;
    std::unique_ptr<MacVocabulary> vocabulary_;
    std::shared_ptr<HistoryLink> historyLink_;
    std::unique_ptr<EditWatcher> watcher_;
    std::shared_ptr<RecognizerEngine> engine_;
    std::shared_ptr<WhisperEngine> whisper_;  // engine_ when it is ours
    std::vector<std::shared_ptr<ModelInstallProgress>> installs_;  // of the checks that download
    struct ModelWaiter {
        std::mutex mutex;
        std::condition_variable ended;
        std::optional<QString> problem;
    };
    std::mutex waitersMutex_;
    std::vector<std::shared_ptr<ModelWaiter>> modelWaiters_;
    bool closing_ = false;
    std::unique_ptr<VoiceInputController> controller_;
    std::unique_ptr<HotkeyMonitor> monitor_;
    std::unique_ptr<QObject> overlay_;
    std::vector<QCoro::Task<>> loops_;
    // Ends the loops when the model goes (only tests let it go).
    CancelToken loopsToken_;
    // Loads the recognizer's model off the main thread.
    QThreadPool preload_;
    std::function<void(const QString&)> openWindowAction_;

    bool accessibilityTrusted_ = false;
    MicAuthorization micStatus_ = MicAuthorization::notDetermined;
    ModelState modelState_ = ModelState::checking();
    bool launchAtLogin_ = false;
    FnUsage fnUsage_ = FnUsage::doNothing;
    bool keyIsDown_ = false;
    bool keyDetected_ = false;
    bool keyTestOnly_ = false;
    HomeSection homeSection_ = HomeSection::home;
    bool launchWindowShown_ = false;
    std::optional<QString> moveError_;
    QString settingsPaneFailure_;
    // Held weakly by the loops and the key handlers.
    std::shared_ptr<AppModel*> self_;
};

}  // namespace sorane

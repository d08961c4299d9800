/*
 * Builds the dictation parts from the injected services, joins them through callbacks, and keeps
 * the state that the tray menu and the windows show. The constructor makes the parts in order of
 * dependency; start() then adds the key monitor, the overlay, the first model check and two timed
 * loops. The setters of observed state signal only on a real change. Speech threads that need a
 * model block in awaitModel() until setModelState() reaches an end state or the destructor
 * releases them, so the model's state also acts as their gate.
 */
#include "app/app_model.h"

#include "audio/mic_capture.h"
#include "audio/speech_transcriber_service.h"
#include "core/log.h"
#include "core/main_task.h"
#include "history/history_file.h"
#include "keys/hotkey_monitor.h"
#include "text/text_inserter.h"
#include "vocabulary/vocabulary_store.h"

#include <QMetaObject>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

namespace sorane {

namespace {

using namespace std::chrono_literals;

AppModel* sharedModel = nullptr;

// Permissions, the login item and the fn setting can change outside the application, so they are
// polled rather than awaited.
constexpr Duration statusPeriod = 2s;
// The silence rule is looked at only this often, so a stop can come up to about five seconds after
// the rule is met.
constexpr Duration silencePeriod = 5s;

// Every `period` on the clock: `cycle` on the model, while it exists. The model is held weakly;
// the token ends the loop (the model's own end, which only tests reach).
QCoro::Task<> runLoop(std::weak_ptr<AppModel*> model, Clock& clock, CancelToken token, Duration period,
                      std::function<QCoro::Task<>(AppModel&)> cycle) {
    while (!token.isCancelled()) {
        // An interrupted sleep is no reason to stop: only the token is.
        co_await clock.sleep(period, token);
        // Cancelling may be what ended the sleep, so the token is read again before another cycle
        // starts.
        if (token.isCancelled()) break;
        // Locking keeps only the pointer's holder alive, not the model. The destructor nulls the
        // pointer inside, hence the two tests on the next line.
        const std::shared_ptr<AppModel*> self = model.lock();
        // The next sleep begins after the cycle has ended, so cycles of one loop never overlap and
        // the real interval is the period plus the cycle's own time.
        if (self && *self) co_await cycle(**self);
    }
}

QCoro::Task<> refreshCycle(AppModel& model) {
    model.refresh();
    co_return;
}

QCoro::Task<> silenceCycle(AppModel& model) { co_await model.controller().stopIfSilent(); }

QCoro::Task<> cancelIfListening(VoiceInputController* controller) {
    if (controller->phase() == VoiceInputController::Phase::listening) co_await controller->stop(false);
}

// Stands in for services the desktop may not have.
class NoLoginItem final : public LoginItem {
public:
    bool isEnabled() override { return false; }
    std::optional<QString> setEnabled(bool) override { return QStringLiteral("自動起動の仕組みがありません"); }
    bool launchedThisProcess() override { return false; }
    std::optional<QString> setExecutable(const QString&) override { return std::nullopt; }
};

class NoFnKeySetting final : public FnKeySetting {
public:
    QVariant storedFnUsage() const override { return QVariant(0); }
};

class NoPasteKeystroke final : public PasteKeystroke {
public:
    PasteMethod methodForFocusedWindow() override { return {}; }
    void send(const PasteMethod&) override {}
};

}  // namespace

const QString AppModel::accessibilityPaneAddress =
    QStringLiteral("sorane-settings:accessibility");
const QString AppModel::microphonePaneAddress =
    QStringLiteral("sorane-settings:microphone");
const QString AppModel::keyboardPaneAddress =
    QStringLiteral("sorane-settings:keyboard");

QString rawValue(HomeSection section) {
    switch (section) {
    case HomeSection::home: return QStringLiteral("home");
    case HomeSection::dictionary: return QStringLiteral("dictionary");
    case HomeSection::history: return QStringLiteral("history");
    case HomeSection::settings: return QStringLiteral("settings");
    }
    return {};
}

// Tries each section against rawValue(), so the words are spelled in one place. A new section must
// be added to this list too, or its word is not recognised. The comparison is case sensitive:
// "history" matches, "History" gives nullopt.
std::optional<HomeSection> homeSectionFromRaw(const QString& raw) {
    for (HomeSection section : {HomeSection::home, HomeSection::dictionary, HomeSection::history, HomeSection::settings})
        if (rawValue(section) == raw) return section;
    return std::nullopt;
}

// The numbered steps follow dependencies: the watcher needs the clock settled above, the speech
// service needs the engine, and the controller comes last because it takes the audio, speech and
// output parts. Callbacks that capture this look up members such as controller_ and watcher_ when
// they are called, not here.
AppModel::AppModel(AppServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)), self_(std::make_shared<AppModel*>(this)) {
    // qFatal ends the process, so the code below uses these four without further tests.
    if (!services_.defaults || !services_.accessibility || !services_.audioDevices || !services_.pasteboard)
        qFatal("AppModel needs the preferences, the accessibility service, the sound system and the clipboard");
    if (!services_.shared) {
        auto unavailable = std::make_shared<UnavailablePreferences>();
        services_.shared = unavailable.get();
        services_.keepAlive.push_back(unavailable);
    }
    if (!services_.clock) services_.clock = &SystemClock::shared();
    if (!services_.loginItem) services_.loginItem = std::make_shared<NoLoginItem>();
    if (!services_.fnKeySetting) services_.fnKeySetting = std::make_shared<NoFnKeySetting>();
    if (!services_.pasteKeystroke) services_.pasteKeystroke = std::make_shared<NoPasteKeystroke>();
    // With a single thread, preloads asked for in quick succession run one after the other instead
    // of loading two models at the same time.
    preload_.setMaxThreadCount(1);

    Clock* clock = services_.clock;
    Accessibility* accessibility = services_.accessibility.get();

    // 1. What the desktop says now.
    accessibilityTrusted_ = accessibility->isTrusted();
    // These fields are assigned directly, not through the setters: nobody can be connected yet,
    // and the conditions behind derivedChanged read settings_, which is made only in step 2.
    micStatus_ = services_.audioDevices->authorizationStatus();
    modelState_ = ModelState::checking();
    launchAtLogin_ = services_.loginItem->isEnabled();
    fnUsage_ = readFnUsage(*services_.fnKeySetting);

    // 2. Settings; the last text is kept on disk only while the history is.
    Preferences* shared = services_.shared;
    settings_ = std::make_unique<VoiceInputSettings>(*services_.defaults, [shared] { return history::isEnabled(*shared); });
    // fnKeyConflict() depends on the chosen trigger key, and permissionsReady() and
    // setupComplete() depend on it in turn.
    connect(settings_.get(), &VoiceInputSettings::keyChanged, this, &AppModel::derivedChanged);

    // 3. The dictionary, loaded at once.
    if (services_.dictionary)
        vocabularyStore_ = std::make_unique<DefaultsVocabularyStore>(
            *services_.dictionary, QStringLiteral("vocabulary"),
            DefaultsVocabularyStore::Options{.former = services_.defaults, .ownsPreferences = true});
    else
        vocabularyStore_ = std::make_unique<DefaultsVocabularyStore>(*services_.defaults, QStringLiteral("vocabulary"));
    vocabulary_ = std::make_unique<MacVocabulary>(*vocabularyStore_);

    // 4, 5. The history link and the watcher that learns from corrections.
    historyLink_ = std::make_shared<HistoryLink>();
    watcher_ = std::make_unique<EditWatcher>(*accessibility, *clock, [this](const QString& inserted, const QString& edited) {
        learn(inserted, edited);
    });

    // 6. The microphone, on the model's clock so that the silence rule compares like with like.
    auto audio = std::make_shared<MicCapture>(services_.audioDevices, [clock] { return clock->now(); });

    // 7. The text output.
    auto accessibilityShared = services_.accessibility;
    // The inserter asks the accessibility service itself, because accessibilityTrusted_ is
    // refreshed only every statusPeriod and may lag behind. The lambda holds its own shared
    // pointer, so the service lives as long as the inserter may ask.
    auto sink = std::make_shared<TextInserter>(
        *services_.pasteboard, [accessibilityShared] { return accessibilityShared->isTrusted(); },
        *services_.pasteKeystroke, std::chrono::milliseconds(500), *clock, services_.primarySelection.get(),
        services_.inputMethod.get(), services_.nativeClipboard.get());

    // 8. The process's one recognizer engine, with the user's model and dictionary, and the speech service.
    engine_ = services_.engine;
    if (!engine_)
        engine_ = std::make_shared<WhisperEngine>(services_.speechModels, services_.loadSpeechModel,
                                                  SpeechModelChoice::fromStored(speechModel()));
    // Null when an injected engine is of another kind; prompt words and the model choice are then
    // not passed on.
    whisper_ = std::dynamic_pointer_cast<WhisperEngine>(engine_);
    // Fills in the words of the dictionary just loaded; the connection below repeats this for
    // later changes.
    updatePromptWords();
    connect(vocabulary_.get(), &MacVocabulary::settingsChanged, this, &AppModel::updatePromptWords);
    auto speech = std::make_shared<SpeechTranscriberService>(
        [this](const QString& message) { reportSpeechFailure(message); }, engine_, SpeechTranscriberService::defaultWatchdog,
        [this](InputLanguage language) { return awaitModel(language); });

    // 9. The controller.
    VoiceInputController::Wiring wiring;
    wiring.now = [clock] { return clock->now(); };
    // The sound switch is read at each cue, so a change in the settings applies from the next one.
    wiring.cue = [this](Cue cue) {
        if (settings_->sounds() && services_.cues) services_.cues->play(cue);
    };
    wiring.clean = [this](const QString& text) { return vocabulary_->cleanTranscript(text, settings_->language()); };
    wiring.onListeningStart = [this] { watcher_->check(true); };
    // Only a pasted or committed text is watched for corrections. After any other result no watch
    // begins for this text.
    wiring.onInserted = [this](const QString& text, InsertResult result) {
        if (result == InsertResult::pasted || result == InsertResult::committed) watcher_->watch(text);
    };
    wiring.record = [this](const QString& text) { record(text); };
    controller_ = std::make_unique<VoiceInputController>(*settings_, std::move(audio), std::move(speech), std::move(sink),
                                                         std::move(wiring));

    if (const QString notice = sessionNotice(); !notice.isEmpty()) log::info("%{public}s", {notice});
    if (services_.session) {
        connect(services_.session.get(), &DesktopSessionSource::sessionChanged, this, [this] {
            if (const QString notice = sessionNotice(); !notice.isEmpty()) log::info("%{public}s", {notice});
            // Sent even when the notice is empty, so that a row showing an earlier problem can
            // clear.
            Q_EMIT sessionChanged();
        });
        // The desktop's shortcut, as `sorane -toggle` does.
        connect(services_.session.get(), &DesktopSessionSource::toggleRequested, this, &AppModel::toggleDictation);
    }
}

// With a session source the fixed text is ignored, even when the source has nothing to report.
QString AppModel::sessionNotice() const {
    return services_.session ? sorane::sessionNotice(services_.session->session()) : services_.sessionNotice;
}

DesktopSession AppModel::desktopSession() const {
    return services_.session ? services_.session->session() : DesktopSession{};
}

// The order matters. Nulling the pointer in self_ turns late key handlers and loop cycles into
// no-ops, and tells releaseModelWaiters() that the model is closing. The monitor and the overlay
// go while the controller they work with still exists.
AppModel::~AppModel() {
    *self_ = nullptr;
    loopsToken_.cancel();
    monitor_.reset();
    overlay_.reset();
    // A dictation waiting for the model ends now; the controller waits for a running
    // transcription, whose report may still come here.
    cancelModelDownload();
    // Must come before the controller's reset: that waits for the running transcription, which may
    // itself be blocked in awaitModel(), and the two would wait for each other forever.
    releaseModelWaiters(QStringLiteral("終了します"));
    controller_.reset();
    // A running preload still uses this to queue its failure, so it has to finish while the object
    // exists.
    preload_.waitForDone();
    if (sharedModel == this) sharedModel = nullptr;
}

AppModel& AppModel::shared() {
    if (!sharedModel) qFatal("AppModel::shared() before the entry made the model");
    return *sharedModel;
}

bool AppModel::hasShared() { return sharedModel != nullptr; }

void AppModel::setShared(AppModel* model) { sharedModel = model; }

bool AppModel::loginItemLaunchedThisProcess() const { return services_.loginItem->launchedThisProcess(); }

// ---- observed fields

void AppModel::setAccessibilityTrusted(bool value) {
    // refresh() calls this every two seconds, so an unchanged value must stay silent or the
    // windows would update for nothing.
    if (accessibilityTrusted_ == value) return;
    accessibilityTrusted_ = value;
    Q_EMIT accessibilityTrustedChanged();
    Q_EMIT derivedChanged();
}

void AppModel::setMicStatus(MicAuthorization value) {
    if (micStatus_ == value) return;
    micStatus_ = value;
    Q_EMIT micStatusChanged();
    Q_EMIT derivedChanged();
}

void AppModel::setModelState(ModelState value) {
    // An equal state returns here and releases no waiters, so a check has to leave the old state
    // before it can announce the same result again.
    if (modelState_ == value) return;
    modelState_ = std::move(value);
    Q_EMIT modelStateChanged();
    Q_EMIT derivedChanged();
    // Checking and installing keep the waiting dictations blocked. The three end states release
    // them all: with an empty text when the model is there, otherwise with the reason.
    switch (modelState_.kind()) {
    case ModelState::Case::checking:
    case ModelState::Case::installing: break;
    case ModelState::Case::installed: releaseModelWaiters({}); break;
    case ModelState::Case::missing: releaseModelWaiters(QStringLiteral("音声モデルがまだ取得されていません")); break;
    case ModelState::Case::failed: releaseModelWaiters(modelStateText(modelState_)); break;
    }
}

void AppModel::releaseModelWaiters(const QString& problem) {
    std::vector<std::shared_ptr<ModelWaiter>> waiters;
    {
        std::lock_guard lock(waitersMutex_);
        // Taking the whole list lets the waiters be woken without holding waitersMutex_. A waiter
        // added afterwards lands in the emptied list and waits for the next end state.
        waiters.swap(modelWaiters_);
        // True only on the call from the destructor. It is set under the lock that awaitModel()
        // takes to test it, so a thread is either in the list just taken or sees closing_ and
        // returns; none can slip between and wait forever.
        if (*self_ == nullptr) closing_ = true;
    }
    for (const auto& waiter : waiters) {
        {
            std::lock_guard lock(waiter->mutex);
            // Stored under the waiter's mutex before the notification, so a thread that starts
            // waiting late finds the answer already there.
            waiter->problem = problem;
        }
        waiter->ended.notify_all();
    }
}

// Returns an empty text once the model is installed, otherwise the reason it is not. Never call it
// on the model's own thread: the wait would block the event loop that has to run the queued check.
// The waiter joins the list before the check is queued, so the check cannot end unnoticed.
QString AppModel::awaitModel(InputLanguage language) {
    auto waiter = std::make_shared<ModelWaiter>();
    {
        std::lock_guard lock(waitersMutex_);
        if (closing_) return QStringLiteral("終了します");
        modelWaiters_.push_back(waiter);
    }
    QMetaObject::invokeMethod(
        this,
        [this, language] {
            const ModelState::Case state = modelState_.kind();
            // A check under way will reach an end state and release this waiter, and a second one
            // could start a second download. From an end state nothing more would come, so a new
            // check is started, even from installed.
            if (state == ModelState::Case::checking || state == ModelState::Case::installing) return;
            spawnMainTask(this, [this, language] { return checkModel(language); });
        },
        Qt::QueuedConnection);
    std::unique_lock lock(waiter->mutex);
    // The optional tells "not answered yet" from an empty text, which is an answer and means
    // success. It also guards against spurious wake-ups.
    waiter->ended.wait(lock, [&] { return waiter->problem.has_value(); });
    return *waiter->problem;
}

void AppModel::updatePromptWords() {
    if (!whisper_) return;
    // Most recent first: those are kept when the prompt is full.
    std::vector<VocabularyEntry> entries = vocabulary_->settings().entries;
    // Sorts a copy, so the dictionary keeps its own order. Entries created at 10, 30 and 20 come
    // out as 30, 20, 10; equal times keep their stored order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const VocabularyEntry& a, const VocabularyEntry& b) { return a.createdAt > b.createdAt; });
    QStringList words;
    for (const VocabularyEntry& entry : entries) words << entry.to;
    whisper_->setPromptWords(words);
}

QString AppModel::speechModel() const {
    // Passing the stored text through SpeechModelChoice gives both sides of the comparison in
    // setSpeechModel() the same form.
    return SpeechModelChoice::fromStored(services_.defaults->stringValue(speechModelKey).value_or(QString())).stored();
}

void AppModel::setSpeechModel(const QString& stored) {
    const SpeechModelChoice choice = SpeechModelChoice::fromStored(stored);
    if (choice.stored() == speechModel()) return;
    services_.defaults->setString(speechModelKey, choice.stored());
    if (whisper_) whisper_->setChoice(choice);
    Q_EMIT speechModelChanged();
    // Cancels before the new check starts, because it marks every download in installs_; the other
    // way round it could stop the new one too.
    cancelModelDownload();
    checkModelForCurrentLanguage();
}

// A coroutine can outlive its caller's arguments, so the name is taken by value and the store is
// held by a shared pointer of its own across the wait.
QCoro::Task<qint64> AppModel::speechModelSize(QString repo) {
    std::shared_ptr<SpeechModelStore> store = services_.speechModels;
    if (!store) co_return 0;
    try {
        co_return co_await store->downloadSize(repo);
    } catch (const std::exception&) {
        co_return 0;
    }
}

void AppModel::cancelModelDownload() {
    // Only raises flags. Each check notices its flag when its install call returns, then removes
    // its entry and sets the state to missing.
    for (const auto& install : installs_) install->cancelled = true;
}

void AppModel::setLaunchAtLoginValue(bool value) {
    if (launchAtLogin_ == value) return;
    launchAtLogin_ = value;
    Q_EMIT launchAtLoginChanged();
}

void AppModel::setFnUsage(FnUsage value) {
    if (fnUsage_ == value) return;
    fnUsage_ = value;
    Q_EMIT fnUsageChanged();
    Q_EMIT derivedChanged();
}

void AppModel::setKeyIsDown(bool value) {
    if (keyIsDown_ == value) return;
    keyIsDown_ = value;
    Q_EMIT keyIsDownChanged();
}

void AppModel::setKeyDetected(bool value) {
    if (keyDetected_ == value) return;
    keyDetected_ = value;
    Q_EMIT keyDetectedChanged();
}

void AppModel::setKeyTestOnly(bool value) {
    if (keyTestOnly_ == value) return;
    keyTestOnly_ = value;
    Q_EMIT keyTestOnlyChanged();
}

void AppModel::setHomeSection(HomeSection value) {
    if (homeSection_ == value) return;
    homeSection_ = value;
    Q_EMIT homeSectionChanged();
}

// An unknown word leaves the current section as it is.
void AppModel::setHomeSectionRaw(const QString& raw) {
    if (const auto section = homeSectionFromRaw(raw)) setHomeSection(*section);
}

void AppModel::setMoveError(std::optional<QString> value) {
    if (moveError_ == value) return;
    moveError_ = std::move(value);
    Q_EMIT moveErrorChanged();
}

void AppModel::setOpenWindowAction(std::function<void(const QString&)> action) { openWindowAction_ = std::move(action); }

// ---- derived conditions

bool AppModel::fnKeyConflict() const { return settings_->key() == TriggerKey::fn && fnUsage_ != FnUsage::doNothing; }

// All four must hold: with both permissions granted, the fn key as trigger and a system action
// still on that key, the result is false.
bool AppModel::permissionsReady() const {
    return !isTranslocated() && micStatus_ == MicAuthorization::authorized && accessibilityTrusted_ && !fnKeyConflict();
}

// showLaunchWindow() asks permissionsReady() instead, so a missing model alone does not bring the
// guide back at launch.
bool AppModel::setupComplete() const { return permissionsReady() && modelState_.kind() == ModelState::Case::installed; }

bool AppModel::underTestHarness() const {
    return services_.environment.contains(QStringLiteral("XCTestConfigurationFilePath"));
}

// ---- record and learn

void AppModel::record(const QString& text) {
    // With the history off, historyLink_ keeps pointing at an older entry; learn() compares the
    // texts before it writes there.
    if (!history::isEnabled(*services_.shared)) return;
    const std::optional<DictationEntry> entry = history::add(text, services_.clock->now());
    if (!entry) return;
    historyLink_->id = entry->id;
    historyLink_->text = entry->text;
    Q_EMIT historyWritten();
}

void AppModel::learn(const QString& inserted, const QString& edited) {
    // The link knows only the last recorded entry. If A and then B were recorded, a correction of
    // A differs from the linked text and leaves B's entry alone, but the dictionary below still
    // learns from it.
    if (historyLink_->id && historyLink_->text == inserted && history::setEditedText(*historyLink_->id, edited))
        Q_EMIT historyWritten();
    vocabulary_->learnFromCorrection(inserted, edited, referenceSeconds(services_.clock->now()));
}

void AppModel::reportSpeechFailure(const QString& message) {
    // Moves the report to the model's thread. One made while the destructor waits for the
    // transcription is dropped with the object, so it never reaches a controller that is gone.
    QMetaObject::invokeMethod(
        this,
        [this, message] {
            log::error("文字起こしの失敗: %{public}s", {message});
            controller_->reportProblem(message);
        },
        Qt::QueuedConnection);
}

// ---- start-up

void AppModel::toggleDictation() {
    if (keyTestOnly()) return;
    spawnMainTask(this, [this] { return controller().handle(TapAction::tap); });
}

void AppModel::start() {
    if (underTestHarness()) return;

    const std::weak_ptr<AppModel*> weak = self_;
    auto onAction = [weak](TapAction action) {
        const auto self = weak.lock();
        // During a key test the tap starts no dictation, while onKeyChange below still shows the
        // key going down and up.
        if (!self || !*self || (*self)->keyTestOnly()) return;
        AppModel* model = *self;
        spawnMainTask(model, [model, action] { return model->controller().handle(action); });
    };
    auto onEscape = [weak] {
        const auto self = weak.lock();
        if (!self || !*self) return;
        AppModel* model = *self;
        spawnMainTask(model, [model] { return cancelIfListening(&model->controller()); });
    };
    auto onKeyChange = [weak](bool isDown) {
        const auto self = weak.lock();
        if (!self || !*self) return;
        (*self)->setKeyIsDown(isDown);
        // Only ever set to true here, so it remembers that the key was seen once, after keyIsDown
        // has gone back to false.
        if (isDown) (*self)->setKeyDetected(true);
    };
    monitor_ = std::make_unique<HotkeyMonitor>(*settings_, services_.keyboard, std::move(onAction), std::move(onEscape),
                                               std::move(onKeyChange));
    monitor_->start();
    // The constructor has already connected to the session's signals, so a change reported during
    // this call is not missed.
    if (services_.session) services_.session->start();

    if (services_.makeOverlay) overlay_ = services_.makeOverlay(*this);

    const InputLanguage language = settings_->language();
    spawnMainTask(this, [this, language] { return checkModel(language); });

    // Both loops sleep first: the first refresh comes after two seconds, the first silence check
    // after five.
    loops_.push_back(runLoop(weak, *services_.clock, loopsToken_, statusPeriod, refreshCycle));
    loops_.push_back(runLoop(weak, *services_.clock, loopsToken_, silencePeriod, silenceCycle));

    log::info("起動 キー=%{public}s 押し方=%{public}s アクセシビリティ=%{bool}d 一時的な場所=%{bool}d",
              {rawValue(settings_->key()), rawValue(settings_->mode()), accessibilityTrusted_, isTranslocated()});
}

// The first dictation would otherwise wait for the model to load.
void AppModel::preloadInBackground(InputLanguage language) {
    // Runs on the pool's thread, so it touches no model state directly. The engine is captured as
    // a shared pointer, and the result comes back only on failure, through a queued call.
    preload_.start([this, engine = engine_, language] {
        const std::optional<QString> locale = engine->supportedLocale(rawValue(language));
        // Nothing to load yet is no failure; checkModel() deals with a missing model.
        if (!locale || !engine->isInstalled(*locale)) return;
        std::optional<QString> failure;
        // Exceptions are turned into text here, since one leaving a pool thread would end the
        // process.
        try {
            engine->preload(*locale);
        } catch (const RecognizerError& error) {
            failure = error.text();
        } catch (const std::exception& error) {
            failure = QString::fromLocal8Bit(error.what());
        }
        if (!failure) return;
        log::error("音声モデルを読み込めない: %{public}s", {*failure});
        // A damaged file or too little memory: the rows and the tray say so, and offer the model again.
        QMetaObject::invokeMethod(
            this,
            [this, failure = *failure] {
                setModelState(ModelState::failed(failure));
                controller_->setLastError(QStringLiteral("文字起こし: ") + failure);
            },
            Qt::QueuedConnection);
    });
}

void AppModel::showLaunchWindow() {
    // Returns without marking the window as shown until launching has finished and the window
    // action is set, so it can be called again when either becomes true. After that it acts once.
    if (launchWindowShown_ || !didFinishLaunching || !openWindowAction_) return;
    launchWindowShown_ = true;
    const QStringList& arguments = services_.arguments;
    if (arguments.contains(QStringLiteral("-openHome"))) {
        std::optional<HomeSection> section;
        const qsizetype at = arguments.indexOf(QStringLiteral("-homeSection"));
        // "-openHome -homeSection history" opens the history. With the word missing or unknown the
        // section stays empty and openHome() keeps the current one.
        if (at >= 0 && at + 1 < arguments.size()) section = homeSectionFromRaw(arguments[at + 1]);
        openHome(section);
        return;
    }
    if (arguments.contains(QStringLiteral("-openGuide"))) {
        openGuide();
        return;
    }
    // Tested after the two arguments, so that they still open their window under a test harness.
    if (underTestHarness()) return;
    if (settings_->guideSeen() && permissionsReady()) {
        // A start at login stays in the background once the guide has been seen and the
        // permissions are in place.
        if (!launchedAsLoginItem) openHome(std::nullopt);
        return;
    }
    openGuide();
}

// ---- operations

// Bringing the window forward and activating it is the window action's part on this desktop.
void AppModel::openHome(std::optional<HomeSection> section) {
    // Set before the window action runs, so the window comes up on the right section.
    if (section && *section != homeSection_) setHomeSection(*section);
    if (openWindowAction_) openWindowAction_(QStringLiteral("home"));
}

void AppModel::openHome(const QString& section) { openHome(homeSectionFromRaw(section)); }

void AppModel::openGuide() {
    if (openWindowAction_) openWindowAction_(QStringLiteral("guide"));
}

void AppModel::refresh() {
    const bool trusted = services_.accessibility->isTrusted();
    // Compares with the old value, so it must run before the setter below. The monitor was started
    // without the permission and is started again once, at the moment it is granted.
    if (trusted && !accessibilityTrusted_) {
        if (monitor_) monitor_->start();
        log::info("アクセシビリティが許可された。キーの見張りを始め直した");
    }
    setAccessibilityTrusted(trusted);
    setMicStatus(services_.audioDevices->authorizationStatus());
    setLaunchAtLoginValue(services_.loginItem->isEnabled());
    setFnUsage(readFnUsage(*services_.fnKeySetting));
}

void AppModel::requestAccessibility() {
    if (accessibilityTrusted_ || isTranslocated()) return;
    // The prompt is shown only on the first request; later ones open the settings pane instead.
    if (settings_->accessibilityPrompted()) {
        openSettingsPane(accessibilityPaneAddress);
        return;
    }
    settings_->setAccessibilityPrompted(true);
    services_.accessibility->promptForTrust();
}

void AppModel::requestMicrophone() {
    services_.audioDevices->requestAuthorization([this](bool) {
        // Any thread: the refresh runs on the model's, in a task of its own. A model that is
        // gone by then drops the queued call.
        QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
    });
}

// Ends in installed, missing or failed, each of which releases waiting dictations. It is suspended
// at each co_await, so checks can overlap; each therefore has a progress object of its own in
// installs_.
QCoro::Task<> AppModel::checkModel(InputLanguage language) {
    // Leaves the previous end state first; otherwise a repeated installed or missing would count
    // as no change and leave the waiters blocked.
    setModelState(ModelState::checking());
    if (co_await SpeechTranscriberService::isModelInstalled(language, engine_)) {
        setModelState(ModelState::installed());
        // The first dictation would otherwise wait for the model to load.
        preloadInBackground(language);
        co_return;
    }
    setModelState(ModelState::installing());
    auto progress = std::make_shared<ModelInstallProgress>();
    // The download reports on this thread; only a change of the shown megabytes is a change.
    progress->report = [this, weak = std::weak_ptr<ModelInstallProgress>(progress)](qint64 done, qint64 total) {
        // The progress object owns this function, so holding it strongly here would form a cycle
        // that is never freed.
        const auto running = weak.lock();
        if (!running || running->cancelled) return;
        // Rounds down to whole megabytes by integer division: 12,345,678 bytes become 12 and then
        // 12,000,000. A report at 12,900,000 gives the same text and is skipped.
        const ModelState next = ModelState::installing(done / 1000000 * 1000000, total);
        if (modelStateText(next) != modelStateText(modelState_)) setModelState(next);
    };
    installs_.push_back(progress);
    std::optional<QString> failure;
    try {
        co_await SpeechTranscriberService::installModel(language, progress.get(), engine_);
    } catch (const VoiceInputError& error) {
        failure = error.description();
    } catch (const std::exception& error) {
        failure = QString::fromLocal8Bit(error.what());
    }
    // Reached after success and failure alike, because the exceptions above were turned into text.
    std::erase(installs_, progress);
    // Tested before the failure: a stopped download may end by throwing, and the user's own cancel
    // must not appear as an error.
    if (progress->cancelled) {
        setModelState(ModelState::missing());
        co_return;
    }
    if (failure) {
        log::error("音声モデルを取得できない: %{public}s", {*failure});
        setModelState(ModelState::failed(*failure));
        controller_->setLastError(QStringLiteral("文字起こし: ") + modelStateText(modelState_));
        co_return;
    }
    // An install that returns without throwing is not taken as proof; the engine is asked again.
    const bool installed = co_await SpeechTranscriberService::isModelInstalled(language, engine_);
    setModelState(installed ? ModelState::installed() : ModelState::missing());
    if (installed) preloadInBackground(language);
}

void AppModel::checkModelForCurrentLanguage() {
    // A QCoro task starts at once and runs on after its handle is dropped, so this returns while
    // the check continues and reports through the model state.
    QCoro::Task<> check = checkModel(settings_->language());
    (void)check;
}

void AppModel::setLaunchAtLogin(bool on) {
    if (const std::optional<QString> failure = services_.loginItem->setEnabled(on))
        controller_->setLastError(QStringLiteral("ログイン時の起動を変えられません: ") + *failure);
    // Reads the real state back rather than trusting the request. Without a login item service,
    // asking for true reports the error and the value stays false.
    setLaunchAtLoginValue(services_.loginItem->isEnabled());
}

void AppModel::eraseAllData() {
    vocabulary_->setSettings(defaultRecord());
    settings_->setLastText(std::nullopt);
    // Done whether or not the history is switched on, so entries from an earlier time go too.
    // Preferences such as the trigger key and the language are kept.
    history::removeAll();
    Q_EMIT historyWritten();
    log::info("このパソコンのデータを削除した");
}

void AppModel::moveToApplications() {
    // Clears the error of an earlier attempt, so that the same failure signals again.
    setMoveError(std::nullopt);
    const QString failure = services_.moveAndRelaunch ? services_.moveAndRelaunch()
                                                      : QStringLiteral("このアプリは移せません");
    if (failure.isEmpty()) return;  // moved: the relaunch takes over
    log::error("アプリケーションフォルダへ移せなかった: %{public}s", {failure});
    setMoveError(failure);
}

void AppModel::openSettingsPane(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || !services_.desktopSettings) return;
    // Holds the address itself on failure and an empty text on success. Failing twice on one pane
    // signals once; a later success signals again and clears it.
    const QString failure = services_.desktopSettings->open(address) ? QString() : address;
    if (failure == settingsPaneFailure_) return;
    settingsPaneFailure_ = failure;
    Q_EMIT settingsPaneFailureChanged();
}

}  // namespace sorane

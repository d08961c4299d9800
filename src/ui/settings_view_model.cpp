/*
 * Keeps the values a settings page shows and passes the page's actions on to the application
 * model. Data runs in a circle: a setter changes the model or its settings, their change signals
 * call recompute, and recompute copies the results into the fields, notifying for those that
 * differ. The setters for key, mode, language and speech model therefore leave the page's own
 * fields alone. Refreshing and asking for model sizes wait until the page is both shown and has a
 * model, in whichever order these come. Model checks go through a set kept with the application
 * model, so that several pages share it.
 */
#include "ui/settings_view_model.h"

#include "core/main_task.h"

#include <QDir>
#include <QGuiApplication>
#include <QUrl>
#include <QScreen>

#include <set>

namespace sorane {

namespace {

// Stores the value before emitting, so a handler that reads the property gets the new one. An
// equal value emits nothing, which lets recompute run on any change without disturbing bindings
// that are up to date.
template <typename T, typename Signal>
void assign(SettingsViewModel* self, T& field, T value, Signal signal) {
    if (field == value) return;
    field = std::move(value);
    Q_EMIT(self->*signal)();
}

// The position in the array is the index the page's control uses; the setters map it back through
// the same array. A value that is not in it gives -1.
template <typename E, std::size_t N>
int indexOf(const std::array<E, N>& all, E value) {
    for (std::size_t i = 0; i < N; ++i)
        if (all[i] == value) return static_cast<int>(i);
    return -1;
}

// Keeps the array's order, so that a name's position matches the index from indexOf.
template <typename E, std::size_t N>
QStringList namesOf(const std::array<E, N>& all) {
    QStringList names;
    for (E value : all) names << displayName(value);
    return names;
}

// The languages whose check a settings page started and which has not ended yet: the embedded
// page and the settings window both see one language change, and one download is enough. Kept
// with the model, so that it goes with it.
class PageChecks final : public QObject {
public:
    using QObject::QObject;
    std::set<InputLanguage> running;
};

// Finds the model's one PageChecks among its children, or makes it on first use. The class has no
// Q_OBJECT, so qobject_cast would not work here and dynamic_cast is needed. As a child it is
// deleted with the model.
PageChecks& pageChecks(AppModel& model) {
    for (QObject* child : model.children())
        if (auto* checks = dynamic_cast<PageChecks*>(child)) return *checks;
    return *new PageChecks(&model);
}

// Takes the language out of the running set once the check has ended; until then checkModel turns
// away further requests for it.
QCoro::Task<> checkOnce(AppModel* model, InputLanguage language) {
    co_await model->checkModel(language);
    pageChecks(*model).running.erase(language);
}

}  // namespace

// The primary screen can be followed only under a QGuiApplication; with a plain core application
// the frame keeps the height used for no screen.
SettingsViewModel::SettingsViewModel(QObject* parent) : QObject(parent) {
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::primaryScreenChanged, this, &SettingsViewModel::updateFrame);
    updateFrame();
    recompute();
}

SettingsViewModel::~SettingsViewModel() = default;

// Drops the old model's connections before following the new one; otherwise changes in the old
// model would still trigger recompute. With a null model recompute returns at once, so the fields
// keep their last values.
void SettingsViewModel::setModel(AppModel* model) {
    if (model_ == model) return;
    for (const QMetaObject::Connection& connection : connections_) disconnect(connection);
    connections_.clear();
    model_ = model;
    if (model_) {
        const auto follow = [this](auto* sender, auto signal) {
            connections_.push_back(connect(sender, signal, this, &SettingsViewModel::recompute));
        };
        VoiceInputSettings* settings = &model_->settings();
        follow(settings, &VoiceInputSettings::keyChanged);
        follow(settings, &VoiceInputSettings::modeChanged);
        // Language has a slot of its own because a change must also start a model check, not just
        // recompute.
        connections_.push_back(
            connect(settings, &VoiceInputSettings::languageChanged, this, &SettingsViewModel::languageChanged));
        follow(model_.data(), &AppModel::derivedChanged);
        follow(model_.data(), &AppModel::fnUsageChanged);
        follow(model_.data(), &AppModel::sessionChanged);
        follow(model_.data(), &AppModel::modelStateChanged);
        follow(model_.data(), &AppModel::speechModelChanged);
        follow(model_.data(), &AppModel::micStatusChanged);
        follow(&model_->vocabulary(), &MacVocabulary::settingsChanged);
    }
    Q_EMIT modelChanged();
    recompute();
    // Covers a page that was shown before it had a model; setShown covers the other order.
    if (shown_ && model_) {
        model_->refresh();
        askModelSizes();
    }
}

void SettingsViewModel::setShown(bool shown) {
    if (shown == shown_) return;
    shown_ = shown;
    Q_EMIT shownChanged();
    if (shown_ && model_) {
        model_->refresh();
        askModelSizes();
    }
}

// The sizes come from the hub, once per page; a model it does not have shows no size.
void SettingsViewModel::askModelSizes() {
    // The flag is set only once there is a model, so an early call without one does not use up the
    // single request.
    if (sizesAsked_ || !model_) return;
    sizesAsked_ = true;
    AppModel* model = model_;
    // The page may be destroyed while an answer is pending, so the task holds a guarded pointer
    // and not this.
    QPointer<SettingsViewModel> self(this);
    for (const SpeechModelOption& option : speechModelOptions()) {
        const QString repo = option.repo;
        spawnMainTask(model, [model, self, repo] { return askModelSize(model, self, repo); });
    }
}

// The parameters are taken by value because a coroutine keeps copies of those across the wait,
// whereas a reference to the caller's string could dangle.
QCoro::Task<> SettingsViewModel::askModelSize(AppModel* model, QPointer<SettingsViewModel> self, QString repo) {
    const qint64 size = co_await model->speechModelSize(repo);
    // The page is checked after the wait, since it can vanish during it. A size of 0 or less is
    // not stored, so the name stays without one.
    if (!self || size <= 0) co_return;
    self->modelSizes_[repo] = size;
    // Rebuilds the choice names with the new size; answers arrive separately, so the list fills in
    // step by step.
    self->recompute();
}

void SettingsViewModel::setModelChoiceIndex(int index) {
    const auto& options = speechModelOptions();
    // The list's last entry, the user's own folder, has the index options.size() and is ignored
    // here: it needs a path, which comes through useOwnModelFolder.
    if (!model_ || index < 0 || index >= static_cast<int>(options.size())) return;
    model_->setSpeechModel(options[static_cast<std::size_t>(index)].repo);
}

QString SettingsViewModel::ownModelFolder() const {
    if (!model_) return {};
    return SpeechModelChoice::fromStored(model_->speechModel()).folder;
}

void SettingsViewModel::useOwnModelFolder(const QString& folder) {
    QString path = folder.trimmed();
    if (path.startsWith(QLatin1String("file://"))) path = QUrl(path).toLocalFile();
    if (model_ && QDir::isAbsolutePath(path)) model_->setSpeechModel(path);
}

void SettingsViewModel::cancelModelDownload() {
    if (model_) model_->cancelModelDownload();
}

void SettingsViewModel::setConfirmingErase(bool value) {
    assign(this, confirmingErase_, value, &SettingsViewModel::confirmingEraseChanged);
}

QStringList SettingsViewModel::keyNames() const { return namesOf(allTriggerKeys); }
QStringList SettingsViewModel::modeNames() const { return namesOf(allPressModes); }
QStringList SettingsViewModel::languageNames() const { return namesOf(allInputLanguages); }

void SettingsViewModel::setKeyIndex(int index) {
    // A control with no selection reports -1, which must not reach the array; the same guard
    // stands in the setters for mode and language.
    if (!model_ || index < 0 || index >= static_cast<int>(allTriggerKeys.size())) return;
    model_->settings().setKey(allTriggerKeys[static_cast<std::size_t>(index)]);
}

void SettingsViewModel::setModeIndex(int index) {
    if (!model_ || index < 0 || index >= static_cast<int>(allPressModes.size())) return;
    model_->settings().setMode(allPressModes[static_cast<std::size_t>(index)]);
}

void SettingsViewModel::setLanguageIndex(int index) {
    if (!model_ || index < 0 || index >= static_cast<int>(allInputLanguages.size())) return;
    model_->settings().setLanguage(allInputLanguages[static_cast<std::size_t>(index)]);
}

void SettingsViewModel::languageChanged() {
    recompute();
    // A hidden page starts no check when the language changes.
    if (shown_ && model_) checkModel(model_->settings().language());
}

void SettingsViewModel::checkModel(InputLanguage language) {
    // insert reports false when the language is already in the set, so a second page reacting to
    // the same change stops here. Different languages can be checked side by side.
    if (!model_ || !pageChecks(*model_).running.insert(language).second) return;
    AppModel* model = model_;
    spawnMainTask(model, [model, language] { return checkOnce(model, language); });
}

// Derives the fields anew from the model instead of tracking which signal came, so it can be
// called at any time. Signals go out one by one as fields change, so a handler of an early one may
// still read old values in the fields further down.
void SettingsViewModel::recompute() {
    if (!model_) return;
    const VoiceInputSettings& settings = model_->settings();
    assign(this, keyIndex_, indexOf(allTriggerKeys, settings.key()), &SettingsViewModel::keyIndexChanged);
    assign(this, modeIndex_, indexOf(allPressModes, settings.mode()), &SettingsViewModel::modeIndexChanged);
    assign(this, languageIndex_, indexOf(allInputLanguages, settings.language()), &SettingsViewModel::languageIndexChanged);
    assign(this, fnRowShown_, model_->fnKeyConflict(), &SettingsViewModel::fnRowShownChanged);
    assign(this, fnUsageText_, fnUsageNowText(model_->fnUsage()), &SettingsViewModel::fnUsageTextChanged);
    assign(this, waylandRow_, waylandRow(model_->desktopSession()), &SettingsViewModel::waylandRowChanged);
    assign(this, modelStateText_, sorane::modelStateText(model_->modelState()), &SettingsViewModel::modelStateTextChanged);
    assign(this, modelFetchShown_, modelFetchOffered(model_->modelState().kind()), &SettingsViewModel::modelFetchShownChanged);
    assign(this, modelCancelShown_, model_->modelState().kind() == ModelState::Case::installing,
           &SettingsViewModel::modelCancelShownChanged);
    // Depends on both the sizes received so far and the chosen folder, so either change alters the
    // list.
    assign(this, modelChoiceNames_, speechModelChoiceNames(modelSizes_, ownModelFolder()),
           &SettingsViewModel::modelChoiceNamesChanged);
    assign(this, modelChoiceIndex_, speechModelChoiceIndex(model_->speechModel()), &SettingsViewModel::modelChoiceIndexChanged);
    const VocabularySettings& record = model_->vocabulary().settings();
    assign(this, entryCountText_, sorane::entryCountText(static_cast<qsizetype>(record.entries.size())),
           &SettingsViewModel::entryCountTextChanged);
    // An absent candidate list stays absent here, and candidateNotice turns both that and an empty
    // list into no notice, held as an empty string.
    std::optional<qsizetype> candidates;
    if (record.candidates) candidates = static_cast<qsizetype>(record.candidates->size());
    assign(this, candidateNotice_, sorane::candidateNotice(candidates).value_or(QString()),
           &SettingsViewModel::candidateNoticeChanged);
    assign(this, microphoneAwaitingAnswer_, sorane::microphoneAwaitingAnswer(model_->micStatus()),
           &SettingsViewModel::microphoneAwaitingAnswerChanged);
    assign(this, microphoneGranted_, sorane::microphoneGranted(model_->micStatus()),
           &SettingsViewModel::microphoneGrantedChanged);
}

void SettingsViewModel::updateFrame() {
    // Runs again when the primary screen changes, so the connection to the previous screen has to
    // go first; without that, connections would also pile up with each geometry change.
    for (const QMetaObject::Connection& connection : screenConnections_) disconnect(connection);
    screenConnections_.clear();
    QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::primaryScreen()
                                                                                      : nullptr;
    std::optional<int> available;
    if (screen) {
        // The available geometry leaves out panels and docks, and its signal brings the method
        // back when they change.
        available = screen->availableGeometry().height();
        screenConnections_.push_back(
            connect(screen, &QScreen::availableGeometryChanged, this, &SettingsViewModel::updateFrame));
    }
    assign(this, frameMaxHeight_, settingsFrameMaxHeight(available), &SettingsViewModel::frameMaxHeightChanged);
}

void SettingsViewModel::openKeyboardSettings() {
    if (model_) model_->openSettingsPane(AppModel::keyboardPaneAddress);
}

void SettingsViewModel::fetchModel() {
    // Uses the same gate as a language change, so asking again while that language is being
    // checked starts nothing new.
    if (model_) checkModel(model_->settings().language());
}

void SettingsViewModel::setLaunchAtLogin(bool on) {
    if (model_) model_->setLaunchAtLogin(on);
}

void SettingsViewModel::openDictionary() {
    if (model_) model_->openHome(HomeSection::dictionary);
}

void SettingsViewModel::openMicrophoneSettings() {
    if (model_) model_->openSettingsPane(AppModel::microphonePaneAddress);
}

void SettingsViewModel::requestAccessibility() {
    if (model_) model_->requestAccessibility();
}

void SettingsViewModel::askToErase() { setConfirmingErase(true); }

void SettingsViewModel::erase() {
    if (model_) model_->eraseAllData();
    // The question closes in either case, even when there is no model to erase.
    setConfirmingErase(false);
}

void SettingsViewModel::cancelErase() { setConfirmingErase(false); }

}  // namespace sorane

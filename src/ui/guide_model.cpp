/*
 * Feeds the guide window's pages from an AppModel. Signals from the model, its settings and its
 * controller all lead to recompute, which takes a SetupFacts snapshot, derives every displayed
 * value from it and announces only those that changed. The window's state runs beside this: shown,
 * active and the current topic together decide whether the model is in key-test mode, and
 * updateKeyTest must run after any of the three changes. Closing the window resets the topic and
 * the practice text. Without a model the default facts are shown and the actions that need one do
 * nothing.
 */
#include "ui/guide_model.h"

#include "app/app_location.h"
#include "core/main_task.h"

#include <QVariantMap>

namespace sorane {

namespace {

// Stores and announces a value only when it differs, so bindings are not evaluated again for
// nothing. The field is written before the signal, as handlers read it back. T is deduced from
// both arguments, so the value must have exactly the field's type.
template <typename T, typename Signal>
void assign(GuideModel* self, T& field, T value, Signal signal) {
    if (field == value) return;
    field = std::move(value);
    Q_EMIT(self->*signal)();
}

// Flattens the optionals for QML: an absent button, hint or error becomes an empty string, so a
// page tests for emptiness. The kind goes out as the raw name that runCheckRow takes back.
QVariantMap rowMap(const CheckRow& row) {
    return {
        {QStringLiteral("kind"), rawValue(row.kind)},
        {QStringLiteral("number"), row.number},
        {QStringLiteral("title"), row.title},
        {QStringLiteral("detail"), row.detail},
        {QStringLiteral("done"), row.done},
        {QStringLiteral("buttonTitle"), row.buttonTitle.value_or(QString())},
        {QStringLiteral("hint"), row.hint.value_or(QString())},
        {QStringLiteral("error"), row.error.value_or(QString())},
    };
}

}  // namespace

GuideModel::GuideModel(QObject* parent) : QObject(parent), reveal_([] { AppLocation::revealOriginal(); }) {
    // Fills every property before a model is set. The defaults are the right Ctrl, toggle mode and
    // an idle phase.
    recompute();
}

GuideModel::~GuideModel() {
    // A guide that goes away closes with its window.
    if (model_ && model_->keyTestOnly()) model_->setKeyTestOnly(false);
}

void GuideModel::setModel(AppModel* model) {
    if (model_ == model) return;
    // The old connections go first; otherwise a model that has been replaced would still trigger
    // recomputes.
    for (const QMetaObject::Connection& connection : connections_) disconnect(connection);
    connections_.clear();
    model_ = model;
    if (model_) {
        // Each source only says that something changed, and recompute reads everything again. A
        // new fact used in setupFacts therefore needs its signal in this list, or the page stays
        // stale until another one fires.
        const auto follow = [this](auto* sender, auto signal) {
            connections_.push_back(connect(sender, signal, this, &GuideModel::recompute));
        };
        VoiceInputSettings* settings = &model_->settings();
        follow(settings, &VoiceInputSettings::keyChanged);
        follow(settings, &VoiceInputSettings::modeChanged);
        follow(settings, &VoiceInputSettings::languageChanged);
        follow(settings, &VoiceInputSettings::accessibilityPromptedChanged);
        follow(model_.data(), &AppModel::accessibilityTrustedChanged);
        follow(model_.data(), &AppModel::micStatusChanged);
        follow(model_.data(), &AppModel::modelStateChanged);
        follow(model_.data(), &AppModel::speechModelChanged);
        follow(model_.data(), &AppModel::fnUsageChanged);
        follow(model_.data(), &AppModel::moveErrorChanged);
        follow(model_.data(), &AppModel::settingsPaneFailureChanged);
        follow(model_.data(), &AppModel::derivedChanged);
        follow(model_.data(), &AppModel::sessionChanged);
        follow(model_.data(), &AppModel::keyDetectedChanged);
        follow(&model_->controller(), &VoiceInputController::phaseChanged);
    }
    Q_EMIT modelChanged();
    recompute();
    // A model that arrives while the window is open must be told about key-test mode; for a hidden
    // window setWindowShown does it later.
    if (windowShown_) updateKeyTest();
}

void GuideModel::setTopic(const QString& raw) {
    // An unknown name falls back to the setup topic instead of leaving the old one in place.
    const GuideTopic topic = guideTopicFromRaw(raw).value_or(GuideTopic::setup);
    if (topic != topic_) {
        topic_ = topic;
        Q_EMIT topicChanged();
        recompute();
    }
    // Runs even when the topic is unchanged; updateKeyTest itself skips a value the model already
    // has.
    updateKeyTest();
}

void GuideModel::setInitialTopic(const QString& raw) {
    const GuideTopic topic = guideTopicFromRaw(raw).value_or(GuideTopic::setup);
    if (topic == initialTopic_) return;
    initialTopic_ = topic;
    Q_EMIT initialTopicChanged();
    // Before the window is first shown, the topic follows; an open window keeps its own.
    if (!windowShown_) setTopic(rawValue(topic));
}

void GuideModel::setWindow(QWindow* window) {
    if (window_ == window) return;
    for (const QMetaObject::Connection& connection : windowConnections_) disconnect(connection);
    windowConnections_.clear();
    window_ = window;
    if (window_) {
        // The signal's own value: while a window closes, it still reads as visible.
        windowConnections_.push_back(connect(window_, &QWindow::visibleChanged, this, &GuideModel::setWindowShown));
        windowConnections_.push_back(
            connect(window_, &QWindow::activeChanged, this, [this] { setWindowActive(window_ && window_->isActive()); }));
    }
    Q_EMIT windowChanged();
    // Activity is settled before visibility, so that when setWindowShown calls updateKeyTest it
    // already sees the right active state. With a null window both become false, which also
    // performs the reset of a closed guide.
    setWindowActive(window_ && window_->isActive());
    setWindowShown(window_ && window_->isVisible());
}

void GuideModel::setWindowShown(bool shown) {
    if (shown == windowShown_) return;
    // Set before anything else runs, because updateKeyTest and the setTopic call below read it.
    windowShown_ = shown;
    Q_EMIT windowShownChanged();
    if (shown) {
        if (model_) {
            // Opening the guide is enough to count as having seen it. The refresh after it has the
            // model read its state again, for a checklist that is current when the window appears.
            model_->settings().setGuideSeen(true);
            model_->refresh();
        }
        updateKeyTest();
        return;
    }
    // A closed guide starts afresh the next time it opens, as a new window would.
    if (model_ && model_->keyTestOnly()) model_->setKeyTestOnly(false);
    setPractice(QString());
    setTopic(rawValue(initialTopic_));
}

void GuideModel::setWindowActive(bool active) {
    if (active == windowActive_) return;
    windowActive_ = active;
    Q_EMIT windowActiveChanged();
    updateKeyTest();
}

// The practice text is an input of practiceStatus, so each edit recomputes: the first character
// typed while idle turns the status green, and clearing the field turns it back.
void GuideModel::setPractice(const QString& text) {
    if (text == practice_) return;
    practice_ = text;
    Q_EMIT practiceChanged();
    recompute();
}

void GuideModel::updateKeyTest() {
    if (!model_) return;
    // All three conditions are needed. On the key topic, moving to another application makes the
    // window inactive and ends the test, so the key works for dictation there again; coming back
    // restarts it.
    const bool testOnly = windowShown_ && windowActive_ && topic_ == GuideTopic::key;
    if (model_->keyTestOnly() != testOnly) model_->setKeyTestOnly(testOnly);
}

// Copies everything the checklist depends on in one go, so the rows and the answers of one
// recompute agree with each other.
SetupFacts GuideModel::setupFacts() const {
    SetupFacts facts;
    if (!model_) return facts;
    const VoiceInputSettings& settings = model_->settings();
    facts.translocated = model_->isTranslocated();
    facts.moveError = model_->moveError();
    facts.microphone = model_->micStatus();
    facts.accessibilityTrusted = model_->accessibilityTrusted();
    facts.accessibilityPrompted = settings.accessibilityPrompted();
    facts.key = settings.key();
    facts.fnUsage = model_->fnUsage();
    facts.language = settings.language();
    facts.speechModel = model_->speechModel();
    facts.modelState = model_->modelState();
    facts.setupComplete = model_->setupComplete();
    facts.session = model_->desktopSession();
    facts.settingsPaneFailure = model_->settingsPaneFailure();
    return facts;
}

void GuideModel::recompute() {
    // Signals go out one by one while the fields are being updated. A handler that reads a
    // property handled further down still gets the old value, and hears of the new one through
    // that property's own signal.
    const SetupFacts facts = setupFacts();
    const TriggerKey key = facts.key;
    const PressMode mode = model_ ? model_->settings().mode() : PressMode::toggle;
    const auto phase = model_ ? model_->controller().phase() : VoiceInputController::Phase::idle;

    QVariantList topics;
    for (GuideTopic topic : allGuideTopics)
        topics.push_back(QVariantMap{{QStringLiteral("raw"), rawValue(topic)},
                                     {QStringLiteral("title"), guideTopicTitle(topic, key)},
                                     {QStringLiteral("icon"), guideTopicIcon(topic)}});
    assign(this, topics_, std::move(topics), &GuideModel::topicsChanged);

    const GuideHeader header = guideHeader(topic_, key);
    // Title and lead are compared separately because they have separate signals; on the key topic
    // a change of key can alter the lead alone.
    if (header.title != header_.title) {
        header_.title = header.title;
        Q_EMIT titleChanged();
    }
    if (header.lead != header_.lead) {
        header_.lead = header.lead;
        Q_EMIT leadChanged();
    }
    assign(this, nextLabel_, guideNextLabel(topic_, key), &GuideModel::nextLabelChanged);

    std::vector<CheckRow> rows = setupChecklist(facts);
    // The typed rows are compared and the variant list is built only when they differ. A view over
    // a plain list creates its items anew when the list changes, so an unchanged checklist should
    // not be announced.
    if (rows != rows_) {
        rows_ = std::move(rows);
        QVariantList list;
        for (const CheckRow& row : rows_) list.push_back(rowMap(row));
        checklist_ = std::move(list);
        Q_EMIT checklistChanged();
    }
    assign(this, readyLine_, setupReadyLine(facts).value_or(QString()), &GuideModel::readyLineChanged);
    QVariantList questions;
    for (const GuideQuestion& qa : sorane::troubleQuestions(facts))
        questions.push_back(QVariantMap{{QStringLiteral("question"), qa.question}, {QStringLiteral("answer"), qa.answer}});
    assign(this, troubleQuestions_, std::move(questions), &GuideModel::troubleQuestionsChanged);

    assign(this, isFnKey_, key == TriggerKey::fn, &GuideModel::isFnKeyChanged);
    const KeyCapText cap = liveKeyCapText(key);
    if (cap.label != keyCap_.label) {
        keyCap_.label = cap.label;
        Q_EMIT keyCapLabelChanged();
    }
    if (cap.sub != keyCap_.sub) {
        keyCap_.sub = cap.sub;
        Q_EMIT keyCapSubChanged();
    }
    assign(this, keyCapPointSize_, keyCapLabelPointSize(cap.label), &GuideModel::keyCapPointSizeChanged);
    assign(this, keyTestStatus_, sorane::keyTestStatus(model_ && model_->keyDetected()), &GuideModel::keyTestStatusChanged);
    assign(this, dictateSteps_, sorane::dictateSteps(mode, key), &GuideModel::dictateStepsChanged);
    assign(this, practicePlaceholder_, sorane::practicePlaceholder(key), &GuideModel::practicePlaceholderChanged);

    const PracticeStatus status = practiceStatus(practice_, phase, mode, key);
    // Read before status_ is touched: the comparison at the end needs the old answer.
    const bool wasDone = statusDone();
    if (status.icon != status_.icon) {
        status_.icon = status.icon;
        Q_EMIT statusIconChanged();
    }
    if (status.text != status_.text) {
        status_.text = status.text;
        Q_EMIT statusTextChanged();
    }
    status_.tone = status.tone;
    if (statusDone() != wasDone) Q_EMIT statusDoneChanged();
}

void GuideModel::runCheckRow(const QString& raw) {
    const std::optional<CheckRowKind> kind = checkRowKindFromRaw(raw);
    // An unknown name is ignored, and so is a press before a model is set.
    if (!kind || !model_) return;
    AppModel* model = model_;
    switch (*kind) {
    case CheckRowKind::move: model->moveToApplications(); return;
    case CheckRowKind::microphone:
        // Nothing asks on a plain desktop: the model re-reads the state, and the next refresh shows it.
        if (model->micStatus() == MicAuthorization::notDetermined) model->requestMicrophone();
        else model->openSettingsPane(AppModel::microphonePaneAddress);
        return;
    case CheckRowKind::accessibility: model->requestAccessibility(); return;
    case CheckRowKind::fnKey: model->openSettingsPane(AppModel::keyboardPaneAddress); return;
    // No button: the steps are the desktop's.
    case CheckRowKind::waylandKeys: return;
    case CheckRowKind::speechModel: {
        // Follows the row's label: while installing the button reads "中止" and stops the download,
        // otherwise it starts the check that fetches the model.
        if (model->modelState().kind() == ModelState::Case::installing) {
            model->cancelModelDownload();
            return;
        }
        // The language is copied into the task, so a later change in the settings does not alter
        // which model this press asked for.
        const InputLanguage language = model->settings().language();
        spawnMainTask(model, [model, language] { return model->checkModel(language); });
        return;
    }
    }
}

void GuideModel::revealOriginal() {
    if (reveal_) reveal_();
}

void GuideModel::openHome(const QString& section) {
    if (model_) model_->openHome(section);
}

void GuideModel::showNextTopic() {
    // Goes through setTopic so that the recompute and the key-test update happen as for a click in
    // the sidebar. On the last topic nothing happens.
    if (const std::optional<GuideTopic> next = nextGuideTopic(topic_)) setTopic(rawValue(*next));
}

}  // namespace sorane

/*
 * Keeps the dashboard's cached values in step with the application model. bind() cuts the old
 * connections, subscribes to the current model's signals and then runs the four update methods.
 * Each of those recomputes its values from scratch and compares them with the cached ones, so a
 * signal goes out only when the page would read something new. They look the model up again on
 * every call, because home or its model can go away between two signals.
 */
#include "ui/home_dashboard_model.h"

namespace sorane {

HomeDashboardModel::HomeDashboardModel(QObject* parent) : QObject(parent) {}

// The modelChanged connection is kept out of connections_: bind() is its slot and empties that
// list on each run, while this link has to last until home itself changes.
void HomeDashboardModel::setHome(HomeWindowModel* home) {
    if (home == home_) return;
    if (home_) disconnect(home_, &HomeWindowModel::modelChanged, this, &HomeDashboardModel::bind);
    home_ = home;
    if (home_) connect(home_, &HomeWindowModel::modelChanged, this, &HomeDashboardModel::bind);
    bind();
    Q_EMIT homeChanged();
}

void HomeDashboardModel::bind() {
    for (const auto& connection : connections_) disconnect(connection);
    connections_.clear();
    // Destroying the old mark also ends the connection made from it, which is why that one is not
    // recorded in connections_.
    copy_.reset();
    AppModel* model = home_ ? home_->model() : nullptr;
    if (model) {
        VoiceInputSettings* settings = &model->settings();
        copy_ = std::make_unique<CopyMark>(model->services().pasteboard, model->clock());
        // The rows get their new copied flags before the views hear of the new id.
        connect(copy_.get(), &CopyMark::copiedIdChanged, this, [this] {
            updateEntries();
            Q_EMIT copiedIdChanged();
        });
        // Takes differing sender types and records each connection, so that the next bind() can
        // cut it.
        auto on = [this](auto* sender, auto signal, auto slot) { connections_.push_back(connect(sender, signal, this, slot)); };
        on(model, &AppModel::derivedChanged, &HomeDashboardModel::updateStatus);
        on(model, &AppModel::modelStateChanged, &HomeDashboardModel::updateStatus);
        // All three settings drive all three updates. The comparisons inside the update methods
        // swallow the runs that change nothing.
        for (auto signal : {&VoiceInputSettings::keyChanged, &VoiceInputSettings::modeChanged,
                            &VoiceInputSettings::languageChanged}) {
            on(settings, signal, &HomeDashboardModel::updateStatus);
            on(settings, signal, &HomeDashboardModel::updateChoices);
            on(settings, signal, &HomeDashboardModel::updateEntries);
        }
        on(&model->vocabulary(), &MacVocabulary::settingsChanged, &HomeDashboardModel::updateCandidates);
        on(&home_->store(), &HistoryStore::entriesChanged, &HomeDashboardModel::updateEntries);
        on(home_.data(), &HomeWindowModel::timeChanged, &HomeDashboardModel::updateEntries);
    }
    // These run without a model too, so the status falls back to an empty box, the names to empty
    // strings and the candidate count to zero.
    updateStatus();
    updateChoices();
    updateCandidates();
    updateEntries();
    // Sent without a comparison, because the mark behind copiedId() has just been replaced or
    // dropped.
    Q_EMIT copiedIdChanged();
}

void HomeDashboardModel::updateStatus() {
    AppModel* model = home_ ? home_->model() : nullptr;
    home::StatusBox status;
    if (model)
        status = home::statusBox(model->permissionsReady(), model->modelState(), model->settings().key(),
                                 model->settings().mode());
    if (status == status_) return;
    status_ = status;
    Q_EMIT statusChanged();
}

void HomeDashboardModel::updateChoices() {
    AppModel* model = home_ ? home_->model() : nullptr;
    QString key, mode, language;
    if (model) {
        key = displayName(model->settings().key());
        mode = displayName(model->settings().mode());
        language = displayName(model->settings().language());
    }
    if (key == keyName_ && mode == modeName_ && language == languageName_) return;
    keyName_ = key;
    modeName_ = mode;
    languageName_ = language;
    Q_EMIT choicesChanged();
}

void HomeDashboardModel::updateCandidates() {
    AppModel* model = home_ ? home_->model() : nullptr;
    int count = 0;
    if (model) {
        const auto& candidates = model->vocabulary().settings().candidates;
        // Absent candidates count as zero, the same as an empty list.
        count = candidates ? static_cast<int>(candidates->size()) : 0;
    }
    if (count == candidateCount_) return;
    candidateCount_ = count;
    Q_EMIT candidatesChanged();
}

void HomeDashboardModel::updateEntries() {
    AppModel* model = home_ ? home_->model() : nullptr;
    if (!model) {
        recent_.setRows({});
        return;
    }
    const std::vector<DictationEntry>& entries = home_->store().entries();
    // One reading of the moment serves the whole pass, so the statistics and the time texts agree
    // on which day is today.
    const QDateTime now = home_->now();
    const icu::Calendar& calendar = home_->calendar();

    // The statistics cover the whole store, not just the few entries listed below.
    const home::HomeStatistics statistics = home::homeStatistics(entries, home::statisticsWindow(now, calendar));
    if (!(statistics == statistics_)) {
        statistics_ = statistics;
        Q_EMIT statisticsChanged();
    }

    const QString copied = copiedId();
    std::vector<HistoryRowData> rows;
    // Three stored entries give three rows, twelve give five, taken from the front of the store's
    // order.
    const std::size_t shown = std::min<std::size_t>(entries.size(), recentCount);
    for (std::size_t i = 0; i < shown; ++i) {
        const DictationEntry& entry = entries[i];
        HistoryRowData row;
        row.id = entry.id.toString(QUuid::WithoutBraces);
        row.timeText = home::dashboardTimeText(entry.date, now, calendar);
        row.text = entry.displayText();
        row.edited = entry.editedText.has_value();
        row.copied = !copied.isEmpty() && row.id == copied;
        // With five rows, i = 0 to 3 get a divider and i = 4 does not.
        row.divider = i + 1 < shown;
        rows.push_back(std::move(row));
    }
    recent_.setRows(std::move(rows));

    const bool hasEntries = !entries.empty();
    // Stays empty while entries exist, so a change of key then raises no recentStateChanged.
    const QString empty = hasEntries ? QString() : home::recentEmptyText(home_->historyEnabled(), model->settings().key());
    if (hasEntries == hasEntries_ && empty == emptyText_) return;
    hasEntries_ = hasEntries;
    emptyText_ = empty;
    Q_EMIT recentStateChanged();
}

// Acts on the cached status, so the button does what its current text says.
void HomeDashboardModel::statusAction() {
    AppModel* model = home_ ? home_->model() : nullptr;
    if (!model) return;
    switch (status_.action) {
    case home::StatusBox::Action::openGuide: model->openGuide(); break;
    case home::StatusBox::Action::checkModel: model->checkModelForCurrentLanguage(); break;
    case home::StatusBox::Action::none: break;
    }
}

// Searches the store's current entries and not the rows, and copies the full display text. An id
// whose entry has gone since copies nothing.
void HomeDashboardModel::copy(const QString& id) {
    if (!copy_ || !home_) return;
    for (const DictationEntry& entry : home_->store().entries())
        if (entry.id.toString(QUuid::WithoutBraces) == id) return copy_->copy(id, entry.displayText());
}

void HomeDashboardModel::showSection(const QString& raw) {
    if (home_) home_->select(raw);
}

}  // namespace sorane

/*
 * Joins the store's entries with the search query to fill the history page's rows, and derives the
 * placeholder, notice and key hint shown around them. The work has two stages: rebuildLabels
 * formats id, day and time of the entries into labelled_, then updateRows picks those matching the
 * query and marks the copied one. bind rewires the signals when the home or its model changes and
 * runs both stages. Typing, copying and a changed key rerun just the second.
 */
#include "ui/history_page_model.h"

#include "history/history_display.h"
#include "ui/home_texts.h"

namespace sorane {

HistoryPageModel::HistoryPageModel(QObject* parent) : QObject(parent) {}

void HistoryPageModel::setHome(HomeWindowModel* home) {
    if (home == home_) return;
    if (home_) disconnect(home_, &HomeWindowModel::modelChanged, this, &HistoryPageModel::bind);
    home_ = home;
    if (home_) connect(home_, &HomeWindowModel::modelChanged, this, &HistoryPageModel::bind);
    bind();
    Q_EMIT homeChanged();
}

// The store, home and settings can outlive this binding, so their connections are kept and cut by
// hand; otherwise a switched model would leave the old ones firing. copy_ is set up before
// rebuildLabels because updateRows reads the copied id from it.
void HistoryPageModel::bind() {
    for (const auto& connection : connections_) disconnect(connection);
    connections_.clear();
    copy_.reset();
    AppModel* model = home_ ? home_->model() : nullptr;
    if (model) {
        copy_ = std::make_unique<CopyMark>(model->services().pasteboard, model->clock());
        // Not kept in connections_: this connection ends with the CopyMark when copy_ is reset.
        connect(copy_.get(), &CopyMark::copiedIdChanged, this, [this] {
            updateRows();
            Q_EMIT copiedIdChanged();
        });
        connections_.push_back(connect(&home_->store(), &HistoryStore::entriesChanged, this, &HistoryPageModel::rebuildLabels));
        connections_.push_back(connect(home_.data(), &HomeWindowModel::timeChanged, this, &HistoryPageModel::rebuildLabels));
        connections_.push_back(connect(&model->settings(), &VoiceInputSettings::keyChanged, this, &HistoryPageModel::updateRows));
    }
    rebuildLabels();
    // Resetting copy_ can drop a marked id, so bindings are told to read it again.
    Q_EMIT copiedIdChanged();
}

void HistoryPageModel::setQuery(const QString& query) {
    if (query == query_) return;
    query_ = query;
    updateRows();
    Q_EMIT queryChanged();
}

QString HistoryPageModel::noticeText() { return home::historyOffText; }
QString HistoryPageModel::emptyTitle() { return QStringLiteral("音声入力の履歴はまだありません"); }
QString HistoryPageModel::noResultsText() const { return home::noResultsText(query_); }
QString HistoryPageModel::footerText() { return home::historyFooter(); }

// updateRows pairs labelled_ with the store's entries by index, so the groups laid end to end must
// give the store's order.
void HistoryPageModel::rebuildLabels() {
    labelled_.clear();
    if (home_ && home_->model()) {
        const std::vector<DictationEntry>& entries = home_->store().entries();
        const QDateTime now = home_->now();
        const icu::Calendar& calendar = home_->calendar();
        // Day labels come from the grouping itself, so the sections are exactly its groups.
        for (const HistoryGroup& group : history::groupedByDay(entries, now, calendar)) {
            for (const DictationEntry& entry : group.entries) {
                HistoryRowData row;
                row.id = entry.id.toString(QUuid::WithoutBraces);
                row.day = group.id;
                row.timeText = history::timeLabel(entry.date, calendar);
                row.text = entry.displayText();
                row.edited = entry.editedText.has_value();
                labelled_.push_back(std::move(row));
            }
        }
    }
    updateRows();
}

void HistoryPageModel::updateRows() {
    AppModel* model = home_ ? home_->model() : nullptr;
    const std::vector<DictationEntry> empty;
    const std::vector<DictationEntry>& entries = model ? home_->store().entries() : empty;

    // matching keeps the entries' order, so its result is walked alongside the labelled rows;
    // a sub-run of one day's run still groups under that day.
    const std::vector<DictationEntry> kept = history::matching(entries, query_);
    const QString copied = copiedId();
    std::vector<HistoryRowData> rows;
    rows.reserve(kept.size());
    std::size_t at = 0;
    // With entries A, B, C and matches A, C, the walk takes labelled_[0], skips B and takes
    // labelled_[2]. Stepping past each taken row gives equal entries separate rows.
    for (const DictationEntry& entry : kept) {
        while (at < entries.size() && !(entries[at] == entry)) ++at;
        if (at >= entries.size() || at >= labelled_.size()) break;
        HistoryRowData row = labelled_[at++];
        row.copied = !copied.isEmpty() && row.id == copied;
        rows.push_back(std::move(row));
    }
    // Must come before the state below, which reads rows_.rowCount().
    rows_.setRows(std::move(rows));

    const bool notice = model && !home_->historyEnabled();
    // An empty store wins over the query: it shows "empty" even while a search is typed.
    const QString state = entries.empty() ? QStringLiteral("empty")
                          : rows_.rowCount() == 0 ? QStringLiteral("noResults")
                                                  : QStringLiteral("list");
    const QString description = model ? home::historyEmptyDescription(model->settings().key()) : QString();
    if (notice == noticeShown_ && state == listState_ && description == emptyDescription_) return;
    noticeShown_ = notice;
    listState_ = state;
    emptyDescription_ = description;
    Q_EMIT stateChanged();
}

// Takes the text from the store's entry, not the row; an id no entry has does nothing.
void HistoryPageModel::copy(const QString& id) {
    if (!copy_ || !home_) return;
    for (const DictationEntry& entry : home_->store().entries())
        if (entry.id.toString(QUuid::WithoutBraces) == id) return copy_->copy(id, entry.displayText());
}

void HistoryPageModel::remove(const QString& id) {
    if (!home_ || !home_->model()) return;
    const QUuid uuid = QUuid::fromString(id);
    if (uuid.isNull()) return;
    // A successful delete clears the earlier error. The rows are not touched here; they follow
    // entriesChanged.
    const QString error = home_->store().remove(uuid) ? QString() : home::historyNotRemovedText;
    if (error == removeError_) return;
    removeError_ = error;
    Q_EMIT removeErrorChanged();
}

}  // namespace sorane

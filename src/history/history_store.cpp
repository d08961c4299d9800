/*
 * Keeps an in-memory list in step with the history file, re-reading it after every deletion
 * attempt and signalling only when the list differs.
 */
#include "history/history_store.h"

#include "history/history_file.h"

namespace sorane {

void HistoryStore::setEntries(std::vector<DictationEntry> entries) {
    if (entries == entries_) return;
    entries_ = std::move(entries);
    Q_EMIT entriesChanged();
}

void HistoryStore::reload() { setEntries(history::loadEntries()); }

bool HistoryStore::remove(const QUuid& id) {
    const bool removed = history::remove(id);
    reload();
    return removed;
}

}  // namespace sorane

/*
 * Refreshes a window's list from the history file; loading and deleting both end in setEntries,
 * which signals only real differences.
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

void HistoryStore::remove(const QUuid& id) {
    history::remove(id);
    // Runs even after a failed deletion, so the list shows what the file really holds.
    reload();
}

}  // namespace sorane

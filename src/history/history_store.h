#pragma once

#include "history/dictation_entry.h"

#include <QObject>

#include <vector>

namespace sorane {

// One window's copy of the history file. Changes only through reload.
class HistoryStore : public QObject {
    Q_OBJECT

public:
    explicit HistoryStore(QObject* parent = nullptr) : QObject(parent) {}

    const std::vector<DictationEntry>& entries() const { return entries_; }
    // An equal list is stored without notifying.
    void setEntries(std::vector<DictationEntry> entries);

    // entries becomes what the file holds now.
    void reload();
    // Deletes the entry from the file, then reloads; false when the file could not be written
    // (the entry stays).
    bool remove(const QUuid& id);

Q_SIGNALS:
    void entriesChanged();

private:
    std::vector<DictationEntry> entries_;
};

}  // namespace sorane

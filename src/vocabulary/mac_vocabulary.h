#pragma once

#include "core/enums.h"
#include "vocabulary/vocabulary.h"
#include "vocabulary/vocabulary_store.h"

#include <QObject>

#include <functional>
#include <optional>

namespace sorane {

// The observable dictionary. Assigning a whole record notifies only on change and always saves;
// an in-place operation always notifies and saves once. A record that could not be saved stays
// in memory (a later save may still store it), except after an import, which is undone. Only the
// import waits for its save: the others go through the store's background save, so that neither
// a page edit nor a dictation's learning holds the main thread while a large dictionary is written.
class MacVocabulary : public QObject {
    Q_OBJECT

public:
    explicit MacVocabulary(VocabularyStore& store, QObject* parent = nullptr);

    const VocabularySettings& settings() const { return settings_; }
    void setSettings(VocabularySettings value);
    VocabularyStore& store() const { return store_; }

    // Runs one record operation in place, then notifies and saves once (waiting for the save);
    // false when the save failed.
    bool update(const std::function<void(VocabularySettings&)>& operation);

    void upsertEntry(const QString& from, const QString& to, bool learned, ReferenceSeconds createdAt);
    void removeEntry(const QUuid& id);
    void acceptCandidate(const QUuid& id, ReferenceSeconds now);
    void dismissCandidate(const QUuid& id);
    std::vector<CorrectionPair> addCandidates(const std::vector<CorrectionPair>& pairs, ReferenceSeconds now);
    void setRemoveFillers(bool value);
    // nullopt when the imported record could not be saved: then the import is undone, so the
    // dictionary shows what is stored.
    std::optional<ImportCounts> importPairs(const std::vector<std::pair<QString, QString>>& pairs, ReferenceSeconds now);

    // What the application does with an edit report: learn on a copy, assign it only when a pair
    // came back, and log the count.
    std::vector<CorrectionPair> learnFromCorrection(const QString& inserted, const QString& edited,
                                                    ReferenceSeconds now);

    QString cleanTranscript(const QString& text, InputLanguage language) const;

Q_SIGNALS:
    void settingsChanged();

private:
    // update without waiting for the save.
    void change(const std::function<void(VocabularySettings&)>& operation);

    VocabularyStore& store_;
    VocabularySettings settings_;
};

}  // namespace sorane

/*
 * Keeps the dictionary record in memory and passes each accepted edit on to the store, then tells
 * listeners. Single edits run through change, which queues the save in the background; an import
 * runs through update, which waits for the result so that it can be undone. Learning works on a
 * copy, and an edit that teaches nothing neither saves nor notifies.
 */
#include "vocabulary/mac_vocabulary.h"

#include "core/log.h"
#include "vocabulary/text_cleaning.h"

namespace sorane {

MacVocabulary::MacVocabulary(VocabularyStore& store, QObject* parent)
    : QObject(parent), store_(store), settings_(store.load()) {}

void MacVocabulary::setSettings(VocabularySettings value) {
    // Compared before the move, since value is empty of meaning afterwards. Entry texts compare
    // under canonical equivalence, so a record differing only in Unicode composition is saved
    // without a signal.
    const bool changed = !(value == settings_);
    settings_ = std::move(value);
    store_.saveInBackground(settings_);
    if (changed) Q_EMIT settingsChanged();
}

void MacVocabulary::change(const std::function<void(VocabularySettings&)>& operation) {
    operation(settings_);
    store_.saveInBackground(settings_);
    Q_EMIT settingsChanged();
}

bool MacVocabulary::update(const std::function<void(VocabularySettings&)>& operation) {
    operation(settings_);
    const bool saved = store_.save(settings_);
    Q_EMIT settingsChanged();
    return saved;
}

void MacVocabulary::upsertEntry(const QString& from, const QString& to, bool learned, ReferenceSeconds createdAt) {
    change([&](VocabularySettings& s) { s.upsertEntry(from, to, learned, createdAt); });
}

void MacVocabulary::removeEntry(const QUuid& id) {
    change([&](VocabularySettings& s) { s.removeEntry(id); });
}

void MacVocabulary::acceptCandidate(const QUuid& id, ReferenceSeconds now) {
    change([&](VocabularySettings& s) { s.acceptCandidate(id, now); });
}

void MacVocabulary::dismissCandidate(const QUuid& id) {
    change([&](VocabularySettings& s) { s.dismissCandidate(id); });
}

std::vector<CorrectionPair> MacVocabulary::addCandidates(const std::vector<CorrectionPair>& pairs,
                                                         ReferenceSeconds now) {
    std::vector<CorrectionPair> taken;
    // The operation runs inside change before it returns, so taken is already filled when
    // listeners are notified.
    change([&](VocabularySettings& s) { taken = s.addCandidates(pairs, now); });
    return taken;
}

void MacVocabulary::setRemoveFillers(bool value) {
    change([&](VocabularySettings& s) { s.removeFillers = value; });
}

std::optional<ImportCounts> MacVocabulary::importPairs(const std::vector<std::pair<QString, QString>>& pairs,
                                                       ReferenceSeconds now) {
    // A full copy, because the operation edits settings_ in place. On a failed save listeners are
    // notified twice: by update with the imported record, then here with the restored one.
    VocabularySettings before = settings_;
    ImportCounts counts;
    if (update([&](VocabularySettings& s) { counts = s.importPairs(pairs, now); })) return counts;
    settings_ = std::move(before);
    Q_EMIT settingsChanged();
    return std::nullopt;
}

std::vector<CorrectionPair> MacVocabulary::learnFromCorrection(const QString& inserted, const QString& edited,
                                                               ReferenceSeconds now) {
    VocabularySettings copy = settings_;
    std::vector<CorrectionPair> taken = copy.learnCorrections(inserted, edited, now);
    if (!taken.empty()) {
        settings_ = std::move(copy);
        store_.saveInBackground(settings_);
        Q_EMIT settingsChanged();
    }
    log::info("修正から候補にした組 %ld", {static_cast<long>(taken.size())});
    return taken;
}

QString MacVocabulary::cleanTranscript(const QString& text, InputLanguage language) const {
    // The namespace must be spelled out: inside the class the plain name finds this member, not
    // the free function.
    return sorane::cleanTranscript(text, language, settings_);
}

}  // namespace sorane

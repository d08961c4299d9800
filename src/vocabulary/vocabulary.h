#pragma once

#include "core/clock.h"
#include "text/correction_learner.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace sorane {

// Seconds (with fraction) since 2001-01-01 00:00:00 UTC: the stored form of every vocabulary time.
using ReferenceSeconds = double;
ReferenceSeconds referenceSeconds(TimePoint time);

struct VocabularyEntry {
    QUuid id;
    QString from;
    QString to;
    bool learned = false;
    ReferenceSeconds createdAt = 0;

    // Texts under canonical equivalence, times exactly.
    bool operator==(const VocabularyEntry& other) const;
};

inline constexpr int maximumCandidates = 20;

// The dictionary as a whole: far more than anyone registers (a large hand-made dictionary is a few
// thousand words), and small enough that its record saves in a few milliseconds. An import adds
// and overwrites what fits within both bounds and counts the rest as left out.
inline constexpr std::size_t maximumEntries = 20000;
// UTF-16 units of every entry's two texts together: 20,000 entries of 25 characters.
inline constexpr qsizetype maximumEntryTextUnits = 500000;

struct ImportCounts {
    long added = 0;
    long overwritten = 0;
    long unchanged = 0;
    long skipped = 0;
    long leftOut = 0;  // pairs that did not fit in the dictionary
    bool operator==(const ImportCounts&) const = default;
};

// The whole persisted dictionary record. Every operation keeps `candidates` absent rather than empty.
struct VocabularySettings {
    std::vector<VocabularyEntry> entries;
    bool removeFillers = true;
    std::optional<std::vector<VocabularyEntry>> candidates;

    bool operator==(const VocabularySettings& other) const = default;

    void upsertEntry(const QString& from, const QString& to, bool learned, ReferenceSeconds createdAt);
    void removeEntry(const QUuid& id);
    void acceptCandidate(const QUuid& id, ReferenceSeconds now);
    void dismissCandidate(const QUuid& id);
    // Returns the pairs taken as candidates.
    std::vector<CorrectionPair> addCandidates(const std::vector<CorrectionPair>& pairs, ReferenceSeconds now);
    // Pairs learned from the user's edit of an inserted text, merged into the candidates.
    std::vector<CorrectionPair> learnCorrections(const QString& inserted, const QString& edited, ReferenceSeconds now);
    // Defined with the CSV format.
    ImportCounts importPairs(const std::vector<std::pair<QString, QString>>& pairs, ReferenceSeconds now);
};

VocabularySettings defaultRecord();

// The stored form: JSON as UTF-8 bytes. Decoding answers nullopt for anything that is not a whole,
// well-formed record; encoding answers nullopt when a value has no JSON form (a non-finite time).
std::optional<VocabularySettings> decodeVocabulary(const QByteArray& bytes);
std::optional<QByteArray> encodeVocabulary(const VocabularySettings& record);

}  // namespace sorane

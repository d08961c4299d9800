/*
 * Implements the dictionary record: its edits, its candidate list and its JSON form. Corrections
 * arrive as candidates through learnCorrections and addCandidates, and become entries only through
 * acceptCandidate, which passes them to upsertEntry. Texts are compared by canonical equivalence
 * throughout, so differently normalized spellings count as the same word. Decoding and encoding
 * are all or nothing: one unusable entry makes the whole record fail.
 */
#include "vocabulary/vocabulary.h"

#include "text/unicode/unicode.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace sorane {

namespace {

// 2001-01-01 00:00:00 UTC in Unix seconds.
constexpr std::int64_t referenceEpochUnixSeconds = 978307200;

QUuid freshId() { return QUuid::createUuid(); }

QString uuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

std::optional<QUuid> uuidFromText(const QString& text) {
    // 36 characters is the form without braces that uuidText writes; QUuid::fromString would also
    // take the form with braces.
    if (text.size() != 36) return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    // A failed parse returns the null id, so that id is accepted only when the text really spells
    // it out.
    if (id.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000")) return std::nullopt;
    return id;
}

std::optional<VocabularyEntry> decodeEntry(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject o = value.toObject();
    const QJsonValue id = o.value(QLatin1String("id")), from = o.value(QLatin1String("from")),
                     to = o.value(QLatin1String("to")), learned = o.value(QLatin1String("learned")),
                     createdAt = o.value(QLatin1String("createdAt"));
    // A missing key yields an undefined value, which fails its type test like a value of the wrong
    // type.
    if (!id.isString() || !from.isString() || !to.isString() || !learned.isBool() || !createdAt.isDouble())
        return std::nullopt;
    const std::optional<QUuid> uuid = uuidFromText(id.toString());
    if (!uuid) return std::nullopt;
    return VocabularyEntry{*uuid, from.toString(), to.toString(), learned.toBool(), createdAt.toDouble()};
}

std::optional<std::vector<VocabularyEntry>> decodeEntries(const QJsonValue& value) {
    if (!value.isArray()) return std::nullopt;
    std::vector<VocabularyEntry> out;
    const QJsonArray array = value.toArray();
    out.reserve(static_cast<std::size_t>(array.size()));
    for (const QJsonValue& v : array) {
        std::optional<VocabularyEntry> entry = decodeEntry(v);
        // One bad entry rejects the list instead of being left out of it.
        if (!entry) return std::nullopt;
        out.push_back(std::move(*entry));
    }
    return out;
}

std::optional<QJsonArray> encodeEntries(const std::vector<VocabularyEntry>& entries) {
    QJsonArray array;
    for (const VocabularyEntry& e : entries) {
        // Qt would write such a number as null, which decodeEntry refuses, so the saved record
        // could not be read back.
        if (!std::isfinite(e.createdAt)) return std::nullopt;
        QJsonObject o;
        o.insert(QLatin1String("id"), uuidText(e.id));
        o.insert(QLatin1String("from"), e.from);
        o.insert(QLatin1String("to"), e.to);
        o.insert(QLatin1String("learned"), e.learned);
        o.insert(QLatin1String("createdAt"), e.createdAt);
        array.append(o);
    }
    return array;
}

void dropEmptyCandidates(VocabularySettings& record) {
    if (record.candidates && record.candidates->empty()) record.candidates.reset();
}

}  // namespace

ReferenceSeconds referenceSeconds(TimePoint time) {
    using namespace std::chrono;
    // The epochs are subtracted as whole nanoseconds, and only the smaller difference becomes a
    // double, which keeps more of the fraction. A time 1.5 s after the reference epoch gives
    // 1'500'000'000 / 1e9 = 1.5.
    const auto sinceUnix = duration_cast<nanoseconds>(time.time_since_epoch()).count();
    return static_cast<double>(sinceUnix - referenceEpochUnixSeconds * 1'000'000'000LL) / 1e9;
}

bool VocabularyEntry::operator==(const VocabularyEntry& other) const {
    return id == other.id && learned == other.learned && createdAt == other.createdAt &&
           text::canonicallyEqual(from, other.from) && text::canonicallyEqual(to, other.to);
}

VocabularySettings defaultRecord() { return VocabularySettings{{}, true, std::nullopt}; }

void VocabularySettings::upsertEntry(const QString& from, const QString& to, bool learned,
                                     ReferenceSeconds createdAt) {
    const QString heard = text::trimmed(from);
    const QString written = text::trimmed(to);
    // An empty written form is accepted for a non-empty heard word; replaceHeardWords then deletes
    // that word from the text.
    if (heard.isEmpty() || text::canonicallyEqual(heard, written)) return;
    for (VocabularyEntry& e : entries) {
        if (!text::canonicallyEqual(e.from, heard)) continue;
        // An existing entry keeps its id, its place in the list and its own spelling of the heard
        // word.
        e.to = written;
        e.learned = learned;
        e.createdAt = createdAt;
        return;
    }
    entries.push_back(VocabularyEntry{freshId(), heard, written, learned, createdAt});
}

void VocabularySettings::removeEntry(const QUuid& id) {
    std::erase_if(entries, [&](const VocabularyEntry& e) { return e.id == id; });
}

void VocabularySettings::acceptCandidate(const QUuid& id, ReferenceSeconds now) {
    if (!candidates) return;
    auto it = std::find_if(candidates->begin(), candidates->end(), [&](const VocabularyEntry& e) { return e.id == id; });
    if (it == candidates->end()) return;
    // A copy, because the erase below destroys the element the iterator points to.
    const VocabularyEntry accepted = *it;
    candidates->erase(it);
    dropEmptyCandidates(*this);
    // Removes the opposite entry, so accepting A to B does not leave B to A beside it.
    std::erase_if(entries, [&](const VocabularyEntry& e) {
        return text::canonicallyEqual(e.from, accepted.to) && text::canonicallyEqual(e.to, accepted.from);
    });
    // Stored as not learned, since the user confirmed it. If both texts are equal after trimming,
    // upsertEntry adds nothing, although the candidate is already gone.
    upsertEntry(accepted.from, accepted.to, false, now);
}

void VocabularySettings::dismissCandidate(const QUuid& id) {
    if (!candidates) return;
    std::erase_if(*candidates, [&](const VocabularyEntry& e) { return e.id == id; });
    dropEmptyCandidates(*this);
}

std::vector<CorrectionPair> VocabularySettings::addCandidates(const std::vector<CorrectionPair>& pairs,
                                                              ReferenceSeconds now) {
    // The work is done on a copy, and an absent list starts as an empty one.
    std::vector<VocabularyEntry> list = candidates.value_or(std::vector<VocabularyEntry>{});
    std::vector<CorrectionPair> taken;
    for (const CorrectionPair& pair : pairs) {
        // Only the same pair counts as registered. A known heard word with a different written
        // form is still taken as a candidate.
        const bool registered = std::any_of(entries.begin(), entries.end(), [&](const VocabularyEntry& e) {
            return text::canonicallyEqual(e.from, pair.from) && text::canonicallyEqual(e.to, pair.to);
        });
        if (registered) continue;
        // A heard word has at most one new proposal: the latest pair replaces the earlier one and
        // moves to the end, so the list runs from oldest to newest.
        std::erase_if(list, [&](const VocabularyEntry& e) { return text::canonicallyEqual(e.from, pair.from); });
        list.push_back(VocabularyEntry{freshId(), pair.from, pair.to, true, now});
        taken.push_back(pair);
    }
    // The oldest candidates give way: with 18 in the list and 5 new ones, the first 3 of 23 are
    // erased. The returned pairs are not shortened to match.
    if (list.size() > static_cast<std::size_t>(maximumCandidates))
        list.erase(list.begin(), list.end() - maximumCandidates);
    if (list.empty()) candidates.reset();
    else candidates = std::move(list);
    return taken;
}

std::vector<CorrectionPair> VocabularySettings::learnCorrections(const QString& inserted, const QString& edited,
                                                                 ReferenceSeconds now) {
    return addCandidates(CorrectionLearner::pairs(inserted, edited), now);
}

std::optional<VocabularySettings> decodeVocabulary(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    const QJsonValue removeFillers = o.value(QLatin1String("removeFillers"));
    // The flag is required; a record without it is refused rather than given the default.
    if (!removeFillers.isBool()) return std::nullopt;
    std::optional<std::vector<VocabularyEntry>> entries = decodeEntries(o.value(QLatin1String("entries")));
    if (!entries) return std::nullopt;
    VocabularySettings record{std::move(*entries), removeFillers.toBool(), std::nullopt};
    // A stored null reads like an absent key, as an optional field decodes elsewhere.
    const QJsonValue candidates = o.value(QLatin1String("candidates"));
    if (!candidates.isUndefined() && !candidates.isNull()) {
        // The result is an optional like the field itself, so a malformed list shows up as an
        // absent one and is caught on the next line.
        record.candidates = decodeEntries(candidates);
        if (!record.candidates) return std::nullopt;
    }
    return record;
}

std::optional<QByteArray> encodeVocabulary(const VocabularySettings& record) {
    QJsonObject o;
    const std::optional<QJsonArray> entries = encodeEntries(record.entries);
    if (!entries) return std::nullopt;
    o.insert(QLatin1String("entries"), *entries);
    o.insert(QLatin1String("removeFillers"), record.removeFillers);
    // An absent list writes no key at all, which decodeVocabulary reads back as absent.
    if (record.candidates) {
        const std::optional<QJsonArray> candidates = encodeEntries(*record.candidates);
        if (!candidates) return std::nullopt;
        o.insert(QLatin1String("candidates"), *candidates);
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

}  // namespace sorane

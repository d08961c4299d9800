/*
 * Exercises the vocabulary record from the inside out: first edits on a plain VocabularySettings
 * value, then its JSON form, then the store that keeps those bytes in preferences, and last the
 * model that saves to a store and emits settingsChanged. Pairs first collected as candidates move
 * into the entries when accepted and disappear when dismissed. The candidate list is optional, and
 * the tests separate absent from empty throughout, since equality and JSON tell the two apart
 * while the record's operations do not. Tests share only constants and the entry helper; within a
 * test, later steps build on the record left by earlier ones.
 */
#include "core/log.h"
#include "vocabulary/mac_vocabulary.h"
#include "vocabulary/vocabulary.h"
#include "vocabulary/vocabulary_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace sorane {
namespace {

// The same id as the one in foreignRecord's entry, so decoding can be checked against it.
const QUuid idA = QUuid::fromString(QStringLiteral("0F2A5C1E-7B3D-4E8F-9A10-112233445566"));

// Makes a new random id on every call, so a test that needs the id later must copy the entry or
// read it back from the record.
VocabularyEntry entry(const QString& from, const QString& to, ReferenceSeconds at = 100, bool learned = false) {
    return VocabularyEntry{QUuid::createUuid(), from, to, learned, at};
}

TEST(VocabularyRecord, StoredReferenceTimeStartsIn2001) {
    // The default TimePoint is the 1970 epoch, which lies 978307200 seconds (11323 days of 86400)
    // before the start of 2001, hence the negative value. The second check shows that fractions
    // survive: 250 ms past the reference is 0.25.
    EXPECT_DOUBLE_EQ(referenceSeconds(TimePoint{}), -978307200.0);
    EXPECT_DOUBLE_EQ(referenceSeconds(TimePoint{std::chrono::seconds(978307200) + std::chrono::milliseconds(250)}),
                     0.25);
}

TEST(VocabularyRecord, UpsertTrimsUpdatesInPlaceAndIgnoresNoOps) {
    VocabularySettings r = defaultRecord();
    r.entries.push_back(entry(QStringLiteral("東京"), QStringLiteral("Tokyo")));
    // The padding is two ASCII spaces in front and an ideographic space (U+3000) behind; both
    // kinds must go before the word is stored. No entry has this heard word yet, so it is appended
    // at index 1.
    r.upsertEntry(QStringLiteral("  そらね\u3000"), QStringLiteral("Sorane"), false, 1);
    ASSERT_EQ(r.entries.size(), 2u);
    EXPECT_EQ(r.entries[1].from, QStringLiteral("そらね"));
    EXPECT_EQ(r.entries[1].to, QStringLiteral("Sorane"));
    // Kept to prove that the next upsert rewrites the same entry, with a new text, flag and time,
    // instead of replacing it under a new id.
    const QUuid id = r.entries[1].id;
    EXPECT_FALSE(id.isNull());

    r.upsertEntry(QStringLiteral("そらね"), QStringLiteral("SORANE"), true, 2);
    ASSERT_EQ(r.entries.size(), 2u);
    EXPECT_EQ(r.entries[1].id, id);
    EXPECT_EQ(r.entries[1].to, QStringLiteral("SORANE"));
    EXPECT_TRUE(r.entries[1].learned);
    EXPECT_EQ(r.entries[1].createdAt, 2);

    // Canonically equal heard words are the same entry.
    r.upsertEntry(QStringLiteral("か\u3099"), QStringLiteral("ga"), false, 3);
    // か followed by the combining mark U+3099 is the decomposed spelling of the single character
    // が. This call therefore overwrites "ga" and the size stays at 3.
    r.upsertEntry(QStringLiteral("が"), QStringLiteral("GA"), false, 4);
    ASSERT_EQ(r.entries.size(), 3u);
    EXPECT_EQ(r.entries[2].to, QStringLiteral("GA"));

    const VocabularySettings before = r;
    // Neither call may touch the record: " x " trims to the heard word itself, and a heard word
    // made only of spaces trims to nothing. The whole record is compared, so a changed time would
    // show up too.
    r.upsertEntry(QStringLiteral("x"), QStringLiteral(" x "), false, 5);
    r.upsertEntry(QStringLiteral(" \u3000"), QStringLiteral("y"), false, 5);
    EXPECT_EQ(r, before);
}

TEST(VocabularyRecord, CandidatesAcceptDismissAndCap) {
    VocabularySettings r = defaultRecord();
    // The reverse of the pair accepted further down, placed here so that accepting has something
    // to remove.
    r.entries.push_back(entry(QStringLiteral("Sorane"), QStringLiteral("そらね")));
    r.entries.push_back(entry(QStringLiteral("東京"), QStringLiteral("Tokyo")));

    // An exact entry is neither added nor returned; the same heard word replaces an older candidate.
    auto taken = r.addCandidates({{QStringLiteral("東京"), QStringLiteral("Tokyo")},
                                  {QStringLiteral("そらね"), QStringLiteral("Sora")},
                                  {QStringLiteral("そらね"), QStringLiteral("Sorane")}},
                                 10);
    // The result lists the input pairs that were not already entries, in input order. It is not
    // the surviving list: "Sora" is returned although "Sorane" has replaced it by the end of the
    // same call.
    EXPECT_EQ(taken, (std::vector<CorrectionPair>{{QStringLiteral("そらね"), QStringLiteral("Sora")},
                                                  {QStringLiteral("そらね"), QStringLiteral("Sorane")}}));
    ASSERT_TRUE(r.candidates);
    ASSERT_EQ(r.candidates->size(), 1u);
    // A copy, because accepting this candidate later resets the list it lives in.
    const VocabularyEntry candidate = r.candidates->front();
    EXPECT_TRUE(candidate.learned);
    EXPECT_EQ(candidate.to, QStringLiteral("Sorane"));
    EXPECT_EQ(candidate.createdAt, 10);

    // Unknown ids change nothing.
    const VocabularySettings before = r;
    r.acceptCandidate(QUuid::createUuid(), 11);
    r.dismissCandidate(QUuid::createUuid());
    r.removeEntry(QUuid::createUuid());
    EXPECT_EQ(r, before);

    // Accepting drops the reverse entry and stores the pair as not learned; the list goes absent.
    r.acceptCandidate(candidate.id, 20);
    EXPECT_FALSE(r.candidates);
    // Two entries again: the reverse pair went, which moved 東京 to index 0, and the accepted pair
    // was appended with the time of acceptance, 20, not the candidate's 10.
    ASSERT_EQ(r.entries.size(), 2u);
    EXPECT_EQ(r.entries[0].from, QStringLiteral("東京"));
    EXPECT_EQ(r.entries[1].from, QStringLiteral("そらね"));
    EXPECT_FALSE(r.entries[1].learned);
    EXPECT_EQ(r.entries[1].createdAt, 20);

    // 21 pairs one by one keep the 20 newest.
    for (int i = 0; i < 21; ++i) r.addCandidates({{QStringLiteral("w%1").arg(i), QStringLiteral("v%1").arg(i)}}, i);
    // The list was absent before the loop, so w0 to w20 are all new; the 21st addition pushes out
    // w0 at the front and leaves w1 to w20 in order.
    ASSERT_EQ(r.candidates->size(), 20u);
    EXPECT_EQ(r.candidates->front().from, QStringLiteral("w1"));
    EXPECT_EQ(r.candidates->back().from, QStringLiteral("w20"));
    while (r.candidates) r.dismissCandidate(r.candidates->front().id);
    // Dismissing the last candidate resets the optional instead of leaving an empty list; the loop
    // above relies on that to end.
    EXPECT_FALSE(r.candidates);

    // A loaded empty list behaves like an absent one and is dropped by the next operation.
    r.candidates.emplace();
    // The pair is already an entry, so nothing is taken, yet the call still tidies the list away.
    EXPECT_TRUE(r.addCandidates({{QStringLiteral("東京"), QStringLiteral("Tokyo")}}, 1).empty());
    EXPECT_FALSE(r.candidates);
}

TEST(VocabularyRecord, EqualityIsCanonicalForTextsAndExactForTimes) {
    VocabularyEntry a{idA, QStringLiteral("が"), QStringLiteral("x"), false, 1.5};
    VocabularyEntry b = a;
    b.from = QStringLiteral("か\u3099");
    EXPECT_EQ(a, b);
    // A difference of a ten-millionth of a second is enough, as times are compared without
    // tolerance.
    b.createdAt = 1.5000001;
    EXPECT_FALSE(a == b);
    VocabularySettings r1 = defaultRecord(), r2 = defaultRecord();
    // An empty list and an absent one count as different records, although operations treat them
    // alike.
    r2.candidates.emplace();
    EXPECT_FALSE(r1 == r2);
}

// Written by another program: other key order, unknown keys, escaped slashes, lower-case id.
const char foreignRecord[] = R"({
  "version": 3,
  "candidates": [
    {"createdAt": 787000000.125, "learned": true, "to": "Sorane", "from": "そらね",
     "id": "a1b2c3d4-0000-4000-8000-00000000000f", "extra": [1, 2]}
  ],
  "removeFillers": false,
  "entries": [
    {"to": "A\/B", "from": "AB", "id": "0F2A5C1E-7B3D-4E8F-9A10-112233445566", "learned": false, "createdAt": 787000001}
  ]
})";

TEST(VocabularyJson, ReadsForeignRecordAndRoundTrips) {
    const std::optional<VocabularySettings> r = decodeVocabulary(QByteArray(foreignRecord));
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->removeFillers);
    ASSERT_EQ(r->entries.size(), 1u);
    EXPECT_EQ(r->entries[0].id, idA);
    EXPECT_EQ(r->entries[0].to, QStringLiteral("A/B"));
    EXPECT_EQ(r->entries[0].createdAt, 787000001.0);
    ASSERT_TRUE(r->candidates);
    // 0.125 is a power of two, so the parsed double can be compared exactly.
    EXPECT_EQ(r->candidates->at(0).createdAt, 787000000.125);
    EXPECT_TRUE(r->candidates->at(0).learned);

    const std::optional<QByteArray> bytes = encodeVocabulary(*r);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(decodeVocabulary(*bytes), r);
    const QJsonObject o = QJsonDocument::fromJson(*bytes).object();
    // The unknown "version" key is not carried over. QJsonObject returns its keys sorted, so the
    // expected lists are alphabetical and say nothing about the byte order written.
    EXPECT_EQ(o.keys(), (QStringList{"candidates", "entries", "removeFillers"}));
    const QJsonObject stored = o.value("candidates").toArray().at(0).toObject();
    // The id was read in lower case and is written back in upper case without braces.
    EXPECT_EQ(stored.value("id").toString(), QStringLiteral("A1B2C3D4-0000-4000-8000-00000000000F"));
    EXPECT_EQ(stored.keys(), (QStringList{"createdAt", "from", "id", "learned", "to"}));

    VocabularySettings none = *r;
    none.candidates.reset();
    EXPECT_FALSE(QJsonDocument::fromJson(*encodeVocabulary(none)).object().contains("candidates"));
}

TEST(VocabularyJson, RejectsIncompleteOrMalformedRecords) {
    // Covers input that is not a JSON object, missing or wrongly typed top-level keys, an entry
    // without createdAt, a malformed id, a number as heard word, a candidate that is not an
    // object, and text after the closing brace. One bad element rejects the whole record.
    const std::vector<const char*> bad = {
        "",
        "not json",
        "[]",
        R"({"entries": []})",
        R"({"removeFillers": true})",
        R"({"entries": {}, "removeFillers": true})",
        R"({"entries": [], "removeFillers": "yes"})",
        R"({"entries": [{"id": "0F2A5C1E-7B3D-4E8F-9A10-112233445566", "from": "a", "to": "b", "learned": false}], "removeFillers": true})",
        R"({"entries": [{"id": "nope", "from": "a", "to": "b", "learned": false, "createdAt": 1}], "removeFillers": true})",
        R"({"entries": [{"id": "0F2A5C1E-7B3D-4E8F-9A10-112233445566", "from": 1, "to": "b", "learned": false, "createdAt": 1}], "removeFillers": true})",
        R"({"entries": [], "removeFillers": true, "candidates": [1]})",
        R"({"entries": [], "removeFillers": true} trailing)",
    };
    for (const char* text : bad) EXPECT_FALSE(decodeVocabulary(QByteArray(text))) << text;
    // "candidates" is the one key that may be left out; a present but empty list must stay present
    // after decoding.
    const auto noCandidates = decodeVocabulary(R"({"entries": [], "removeFillers": true})");
    ASSERT_TRUE(noCandidates);
    EXPECT_FALSE(noCandidates->candidates);
    const auto emptyCandidates = decodeVocabulary(R"({"entries": [], "removeFillers": true, "candidates": []})");
    ASSERT_TRUE(emptyCandidates && emptyCandidates->candidates);
    EXPECT_TRUE(emptyCandidates->candidates->empty());
}

TEST(VocabularyStore, LoadsDefaultsAndKeepsUnreadableBytesAside) {
    MemoryPreferences prefs;
    DefaultsVocabularyStore store(prefs);
    EXPECT_EQ(store.load(), defaultRecord());

    // Stored as a string rather than as data; loading still falls back to the defaults.
    prefs.setString(QStringLiteral("vocabulary"), QStringLiteral("{}"));
    EXPECT_EQ(store.load(), defaultRecord());

    // Valid JSON, but the entry has only its heard word, so decoding fails.
    const QByteArray broken = R"({"entries": [{"from": "大事な言葉"}], "removeFillers": true})";
    prefs.setData(QStringLiteral("vocabulary"), broken);
    // Must exist before load runs in order to catch the message logged there.
    log::Capture capture;
    EXPECT_EQ(store.load(), defaultRecord());
    EXPECT_TRUE(capture.contains(QStringLiteral("辞書の記録を読めなかった")));
    // The original bytes are copied to a second key, so the save below can overwrite "vocabulary"
    // without losing them.
    EXPECT_EQ(prefs.dataValue(QStringLiteral("vocabulary.unreadable")), broken);

    VocabularySettings r = defaultRecord();
    r.entries.push_back(entry(QStringLiteral("そらね"), QStringLiteral("Sorane")));
    store.save(r);
    EXPECT_EQ(store.load(), r);
    EXPECT_EQ(prefs.dataValue(QStringLiteral("vocabulary.unreadable")), broken);

    // A time with no JSON form leaves the stored record alone.
    VocabularySettings bad = r;
    bad.entries[0].createdAt = std::numeric_limits<double>::quiet_NaN();
    // Forgets the earlier writes, so the list checked next holds only what saving the NaN record
    // causes.
    prefs.clearWrites();
    store.save(bad);
    EXPECT_TRUE(prefs.writes().empty());
    EXPECT_EQ(store.load(), r);
}

// Stands in for preferences: it hands out a preset record and keeps a copy of each saved one, so
// the size of saved counts the saves and its back is the latest. A test fills initial before
// building the model.
class CountingStore : public VocabularyStore {
public:
    VocabularySettings load() override { return initial; }
    bool save(const VocabularySettings& record) override {
        saved.push_back(record);
        return true;
    }
    VocabularySettings initial = defaultRecord();
    std::vector<VocabularySettings> saved;
};

TEST(MacVocabularyModel, NotifiesOnChangeForAssignmentAndAlwaysForOperations) {
    CountingStore store;
    store.initial.entries.push_back(entry(QStringLiteral("東京"), QStringLiteral("Tokyo")));
    MacVocabulary vocabulary(store);
    QSignalSpy changed(&vocabulary, &MacVocabulary::settingsChanged);
    EXPECT_EQ(vocabulary.settings(), store.initial);

    vocabulary.setSettings(store.initial);  // equal: saved, not notified
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(store.saved.size(), 1u);

    vocabulary.setSettings(defaultRecord());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(store.saved.size(), 2u);

    // In place: one notification and one save each, even when nothing changed.
    vocabulary.removeEntry(QUuid::createUuid());
    vocabulary.setRemoveFillers(true);
    vocabulary.upsertEntry(QStringLiteral("そらね"), QStringLiteral("Sorane"), false, 5);
    // One notification from the assignment plus three operations makes 4; two earlier saves plus
    // three makes 5. The removal counts although its random id matches nothing.
    EXPECT_EQ(changed.count(), 4);
    EXPECT_EQ(store.saved.size(), 5u);
    EXPECT_EQ(store.saved.back(), vocabulary.settings());
    // Needs both settings made above: the filler えーと goes together with its comma, then そらね
    // becomes Sorane.
    EXPECT_EQ(vocabulary.cleanTranscript(QStringLiteral("えーと、そらねです"), InputLanguage::ja),
              QStringLiteral("Soraneです"));
}

TEST(MacVocabularyModel, PersistsThroughPreferences) {
    MemoryPreferences prefs;
    DefaultsVocabularyStore store(prefs);
    {
        MacVocabulary vocabulary(store);
        vocabulary.upsertEntry(QStringLiteral("そらね"), QStringLiteral("Sorane"), false, 5);
        vocabulary.addCandidates({{QStringLiteral("とうきょう"), QStringLiteral("東京")}}, 6);
        // This was the only candidate, so the list goes absent and the stored bytes must lose the
        // key.
        vocabulary.dismissCandidate(vocabulary.settings().candidates->front().id);
    }
    const QByteArray bytes = *prefs.dataValue(QStringLiteral("vocabulary"));
    EXPECT_FALSE(QJsonDocument::fromJson(bytes).object().contains("candidates"));
    // A second model on the same store sees only what the first one saved, as the first is already
    // destroyed.
    MacVocabulary again(store);
    ASSERT_EQ(again.settings().entries.size(), 1u);
    EXPECT_EQ(again.settings().entries[0].to, QStringLiteral("Sorane"));
}

}  // namespace
}  // namespace sorane

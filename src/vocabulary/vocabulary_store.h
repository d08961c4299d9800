#pragma once

#include "platform/preferences.h"
#include "vocabulary/vocabulary.h"

#include <QThreadPool>

#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

namespace sorane {

class VocabularyStore {
public:
    virtual ~VocabularyStore() = default;
    virtual VocabularySettings load() = 0;
    // False when the record could not be stored; the stored one is then unchanged.
    virtual bool save(const VocabularySettings& record) = 0;
    // A save nobody waits for (what a dictation's learning makes): it may run on another thread,
    // after every earlier save and before every later one; a newer record supersedes one still
    // waiting. By default it is save.
    virtual void saveInBackground(const VocabularySettings& record) { save(record); }
};

struct DefaultsVocabularyStoreOptions {
    // Where an earlier version kept the record: found there and not in this store, it moves
    // here at load (and is removed there once it is stored here).
    Preferences* former = nullptr;
    // The preferences hold nothing but the record: background saves then run on a thread of
    // their own, and only this object touches them from then on.
    bool ownsPreferences = false;
};

// The record as a data value under one key of the preferences.
class DefaultsVocabularyStore final : public VocabularyStore {
public:
    using Options = DefaultsVocabularyStoreOptions;
    DefaultsVocabularyStore(Preferences& defaults, QString key = QStringLiteral("vocabulary"), Options options = {});
    ~DefaultsVocabularyStore() override;

    // A stored value that does not decode loads as defaultRecord; its bytes are first copied under
    // this key, so the next save cannot destroy the user's dictionary. While the copy cannot be
    // made (a full disk), every save tries it again first and stores nothing when it still fails.
    QString unreadableKey() const { return key_ + QStringLiteral(".unreadable"); }

    VocabularySettings load() override;
    bool save(const VocabularySettings& record) override;
    void saveInBackground(const VocabularySettings& record) override;
    // Returns once every background save has ended.
    void waitForBackgroundSaves();

private:
    bool keepUnreadable();
    bool store(const VocabularySettings& record, std::uint64_t generation);
    void moveFromFormer();
    void drainPending();

    Preferences& defaults_;
    QString key_;
    Options options_;
    // Held for every use of defaults_; guards unkept_ and stored_.
    std::mutex storeMutex_;
    std::optional<QByteArray> unkept_;  // unreadable bytes not yet copied aside
    std::uint64_t stored_ = 0;          // the generation of the newest record written
    // Held only briefly, so the main thread never waits for a write in the background.
    std::mutex queueMutex_;
    std::uint64_t generation_ = 0;      // of the newest record asked for
    std::optional<std::pair<VocabularySettings, std::uint64_t>> pending_;
    bool draining_ = false;
    QThreadPool writer_;
};

}  // namespace sorane

/*
 * Keeps the dictionary record as encoded bytes under one preferences key, and sets bytes that do
 * not decode aside under a second key before a save may overwrite them. Foreground and background
 * saves both end in store, which holds storeMutex_ and passes over a record older than the one
 * written. Queued records sit behind a separate lock, so handing one over does not wait for a
 * write.
 */
#include "vocabulary/vocabulary_store.h"

#include "core/log.h"

namespace sorane {

DefaultsVocabularyStore::DefaultsVocabularyStore(Preferences& defaults, QString key, Options options)
    : defaults_(defaults), key_(std::move(key)), options_(options) {
    writer_.setMaxThreadCount(1);
}

// The queued job captures this, so it must have returned before the members go.
DefaultsVocabularyStore::~DefaultsVocabularyStore() { waitForBackgroundSaves(); }

void DefaultsVocabularyStore::waitForBackgroundSaves() { writer_.waitForDone(); }

void DefaultsVocabularyStore::moveFromFormer() {
    Preferences* former = options_.former;
    if (!former || former == &defaults_) return;
    for (const QString& key : {key_, unreadableKey()}) {
        const std::optional<PreferenceValue> old = former->value(key);
        if (!old) continue;
        // Already here: what is left there is a copy from a move that could not finish.
        if (!defaults_.value(key) && !defaults_.setValue(key, *old)) {
            log::error("辞書の記録を新しい場所に移せなかった。元の場所のまま読む");
            continue;
        }
        // Reached only once defaults_ holds a value for the key; after a failed setValue the
        // former place keeps the sole copy, and load reads it there.
        former->remove(key);
    }
}

VocabularySettings DefaultsVocabularyStore::load() {
    std::lock_guard lock(storeMutex_);
    moveFromFormer();
    Preferences* holder = &defaults_;
    std::optional<PreferenceValue> value = defaults_.value(key_);
    if (!value && !defaults_.unreadableText(key_) && options_.former) {
        holder = options_.former;
        value = holder->value(key_);
    }
    QByteArray bytes;
    if (!value) {
        // Stored as nothing the preferences can read (bad base64, say): its text is what to keep.
        const std::optional<QByteArray> text = holder->unreadableText(key_);
        if (!text) return defaultRecord();
        bytes = *text;
    } else if (const auto* data = std::get_if<QByteArray>(&*value)) {
        if (std::optional<VocabularySettings> record = decodeVocabulary(*data)) return std::move(*record);
        bytes = *data;
    } else if (const auto* string = std::get_if<QString>(&*value)) {
        bytes = string->toUtf8();
    } else {
        return defaultRecord();
    }
    unkept_ = std::move(bytes);
    if (keepUnreadable()) log::error("辞書の記録を読めなかった。元のデータは %{public}s に残した", {unreadableKey()});
    else log::error("辞書の記録を読めず、%{public}s に残すこともできなかった。元の記録はそのまま置いておく", {unreadableKey()});
    return defaultRecord();
}

bool DefaultsVocabularyStore::keepUnreadable() {
    if (!unkept_) return true;
    // An equal copy already set aside counts as kept, so loading the same bad record again writes
    // nothing.
    if (defaults_.dataValue(unreadableKey()) != *unkept_ && !defaults_.setData(unreadableKey(), *unkept_)) return false;
    unkept_.reset();
    return true;
}

bool DefaultsVocabularyStore::store(const VocabularySettings& record, std::uint64_t generation) {
    std::lock_guard lock(storeMutex_);
    // If the drain has taken generation 1 and save writes 2 first, 1 arrives late and is dropped
    // as a success.
    if (generation < stored_) return true;  // a newer record is already there
    if (!keepUnreadable()) {
        log::error("辞書の記録を保存できなかった: 読めなかった元の記録をまだ残せていない");
        return false;
    }
    const std::optional<QByteArray> bytes = encodeVocabulary(record);
    if (!bytes || !defaults_.setData(key_, *bytes)) {
        log::error("辞書の記録を保存できなかった");
        return false;
    }
    stored_ = generation;
    return true;
}

bool DefaultsVocabularyStore::save(const VocabularySettings& record) {
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(queueMutex_);
        generation = ++generation_;
        pending_.reset();  // older than this one
    }
    if (!store(record, generation)) return false;
    // A record that could not move at load stays there until the first save here. Only on the
    // caller's thread: the former store is shared with the rest of the application.
    if (options_.former && options_.former != &defaults_ && options_.former->value(key_)) options_.former->remove(key_);
    return true;
}

void DefaultsVocabularyStore::saveInBackground(const VocabularySettings& record) {
    if (!options_.ownsPreferences) {
        save(record);
        return;
    }
    std::lock_guard lock(queueMutex_);
    // Replaces a record still waiting: of three calls made during one write, the last alone is
    // written next.
    pending_.emplace(record, ++generation_);
    // The running drain looks at pending_ again under this lock before it ends, so it will find
    // the record.
    if (draining_) return;
    draining_ = true;
    writer_.start([this] { drainPending(); });
}

void DefaultsVocabularyStore::drainPending() {
    for (;;) {
        std::optional<std::pair<VocabularySettings, std::uint64_t>> next;
        {
            std::lock_guard lock(queueMutex_);
            if (!pending_) {
                // Cleared under the same lock as the empty check; otherwise a record queued in
                // between would wait with no job to write it.
                draining_ = false;
                return;
            }
            next = std::move(pending_);
            pending_.reset();
        }
        // Runs outside queueMutex_, so new records can be queued during the write.
        store(next->first, next->second);
    }
}

}  // namespace sorane

#include "vocabulary/vocabulary_store.h"

#include "core/log.h"

namespace sorane {

DefaultsVocabularyStore::DefaultsVocabularyStore(Preferences& defaults, QString key)
    : defaults_(defaults), key_(std::move(key)) {}

VocabularySettings DefaultsVocabularyStore::load() {
    const std::optional<PreferenceValue> value = defaults_.value(key_);
    if (!value) return defaultRecord();
    QByteArray bytes;
    if (const auto* data = std::get_if<QByteArray>(&*value)) {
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
    if (defaults_.dataValue(unreadableKey()) != *unkept_ && !defaults_.setData(unreadableKey(), *unkept_)) return false;
    unkept_.reset();
    return true;
}

bool DefaultsVocabularyStore::save(const VocabularySettings& record) {
    if (!keepUnreadable()) {
        log::error("辞書の記録を保存できなかった: 読めなかった元の記録をまだ残せていない");
        return false;
    }
    const std::optional<QByteArray> bytes = encodeVocabulary(record);
    if (!bytes || !defaults_.setData(key_, *bytes)) {
        log::error("辞書の記録を保存できなかった");
        return false;
    }
    return true;
}

}  // namespace sorane

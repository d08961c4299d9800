#pragma once

#include "platform/preferences.h"
#include "vocabulary/vocabulary.h"

namespace sorane {

class VocabularyStore {
public:
    virtual ~VocabularyStore() = default;
    virtual VocabularySettings load() = 0;
    // False when the record could not be stored; the stored one is then unchanged.
    virtual bool save(const VocabularySettings& record) = 0;
};

// The record as a data value under one key of the preferences.
class DefaultsVocabularyStore final : public VocabularyStore {
public:
    DefaultsVocabularyStore(Preferences& defaults, QString key = QStringLiteral("vocabulary"));

    // A stored value that does not decode loads as defaultRecord; its bytes are first copied under
    // this key, so the next save cannot destroy the user's dictionary. While the copy cannot be
    // made (a full disk), every save tries it again first and stores nothing when it still fails.
    QString unreadableKey() const { return key_ + QStringLiteral(".unreadable"); }

    VocabularySettings load() override;
    bool save(const VocabularySettings& record) override;

private:
    bool keepUnreadable();

    Preferences& defaults_;
    QString key_;
    std::optional<QByteArray> unkept_;  // unreadable bytes not yet copied aside
};

}  // namespace sorane

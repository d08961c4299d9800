#pragma once

#include "platform/linux/preferences_json.h"
#include "platform/preferences.h"

#include <QDateTime>

#include <functional>

namespace sorane {

// A per-user typed key-value file, written atomically (temporary file, fsync, rename) on
// every change, mode 0600, in the form of preferences_json.h. A change that cannot be written
// is logged and not made: the old file and the old value stay. Values from the launch arguments
// are read ahead of the stored ones and never written.
class FilePreferences final : public Preferences {
public:
    enum class Access { readWrite, readOnly };
    FilePreferences(QString path, std::map<QString, PreferenceValue> arguments = {},
                    Access access = Access::readWrite);

    std::optional<PreferenceValue> value(const QString& key) const override;
    bool setValue(const QString& key, const PreferenceValue& value) override;
    bool remove(const QString& key) override;
    std::optional<QByteArray> unreadableText(const QString& key) const override;

    // Removes what saves killed halfway left beside the file. The application calls it at start,
    // for the store it writes.
    void removeStaleSaveFiles() const;

    const QString& path() const { return path_; }
    // Where a damaged file was kept aside, once it was.
    const QString& keptAsidePath() const { return keptAside_; }

    // $XDG_CONFIG_HOME/com.pelgo.brightfern.vuderoro/preferences.json
    static QString standardPath();
    // $XDG_DATA_HOME/group.com.pelgo.sorane/preferences.json
    static QString sharedPath();
    // $XDG_CONFIG_HOME/com.pelgo.brightfern.vuderoro/vocabulary.json: the dictionary record, beside
    // the preferences.
    static QString dictionaryPath();

private:
    void load() const;
    void reloadIfChanged() const;
    bool save();
    bool change(const std::function<void(PreferencesDocument&)>& edit);

    QString path_;
    std::map<QString, PreferenceValue> arguments_;
    Access access_;
    mutable PreferencesDocument document_;
    mutable bool damaged_ = false;
    mutable QDateTime loadedModified_;
    mutable qint64 loadedSize_ = -1;
    QString keptAside_;
};

}  // namespace sorane

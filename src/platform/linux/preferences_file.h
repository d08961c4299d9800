#pragma once

#include "platform/preferences.h"

#include <QDateTime>

namespace sorane {

// A per-user typed key-value file, written atomically (temporary file, fsync, rename) on
// every change, mode 0600. JSON: Booleans and strings as themselves, data as {"data": base64}.
// Values from the launch arguments are read ahead of the stored ones and never written.
class FilePreferences final : public Preferences {
public:
    enum class Access { readWrite, readOnly };
    FilePreferences(QString path, std::map<QString, PreferenceValue> arguments = {},
                    Access access = Access::readWrite);

    std::optional<PreferenceValue> value(const QString& key) const override;
    void setValue(const QString& key, const PreferenceValue& value) override;
    void remove(const QString& key) override;

    const QString& path() const { return path_; }
    // Where a damaged file was kept aside, once it was.
    const QString& keptAsidePath() const { return keptAside_; }

    // $XDG_CONFIG_HOME/com.pelgo.brightfern.vuderoro/preferences.json
    static QString standardPath();
    // $XDG_DATA_HOME/group.com.pelgo.sorane/preferences.json
    static QString sharedPath();

private:
    void load() const;
    void reloadIfChanged() const;
    void save();

    QString path_;
    std::map<QString, PreferenceValue> arguments_;
    Access access_;
    mutable std::map<QString, PreferenceValue> values_;
    mutable bool damaged_ = false;
    mutable QDateTime loadedModified_;
    mutable qint64 loadedSize_ = -1;
    QString keptAside_;
};

}  // namespace sorane

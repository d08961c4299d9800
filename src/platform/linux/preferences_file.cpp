/*
 * Keeps one preferences file and its decoded document in step. The constructor loads the file;
 * setValue and remove both go through change, which edits the document in memory, saves it and
 * restores the earlier copy if the save fails. Lookups ask the launch arguments first, and a
 * read-only store also reloads when the file's size or time differs from what load recorded. load
 * sets damaged_ for a file it cannot use, and save then moves that file aside before writing a new
 * one.
 */
#include "platform/linux/preferences_file.h"

#include "core/log.h"
#include "platform/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace sorane {

namespace {

// An empty or relative value counts as unset. The fallback is appended to the home path as it
// stands, so it must begin with a slash.
QString xdgDir(const char* variable, const QString& fallback) {
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value)) return value;
    return QDir::homePath() + fallback;
}

}  // namespace

FilePreferences::FilePreferences(QString path, std::map<QString, PreferenceValue> arguments, Access access)
    : path_(std::move(path)), arguments_(std::move(arguments)), access_(access) {
    load();
}

QString FilePreferences::standardPath() {
    return xdgDir("XDG_CONFIG_HOME", QStringLiteral("/.config")) + u'/' + QLatin1String(bundleIdentifier) +
           QStringLiteral("/preferences.json");
}

QString FilePreferences::dictionaryPath() {
    return xdgDir("XDG_CONFIG_HOME", QStringLiteral("/.config")) + u'/' + QLatin1String(bundleIdentifier) +
           QStringLiteral("/vocabulary.json");
}

QString FilePreferences::sharedPath() {
    return xdgDir("XDG_DATA_HOME", QStringLiteral("/.local/share")) + u'/' + QLatin1String(appGroup) +
           QStringLiteral("/preferences.json");
}

// A file that does not exist gives an empty document and is not damaged. One that cannot be opened
// or decoded gives an empty document too, but with damaged_ set.
void FilePreferences::load() const {
    document_ = {};
    damaged_ = false;
    QFile file(path_);
    QFileInfo info(path_);
    // Size and time are taken before the contents are read. A write that lands in between then
    // shows as a change at the next check, instead of being recorded as already loaded.
    loadedModified_ = info.lastModified();
    // -1 stands for no file, which keeps it apart from an empty file of size 0.
    loadedSize_ = info.exists() ? info.size() : -1;
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly)) {
        damaged_ = true;
        return;
    }
    std::optional<PreferencesDocument> document = decodePreferences(file.readAll());
    if (!document) {
        damaged_ = true;
        return;
    }
    document_ = std::move(*document);
}

// Runs inside const lookups and may replace document_, so an iterator into it must be taken after
// this call.
void FilePreferences::reloadIfChanged() const {
    // The shared store belongs to other applications too: follow their writes.
    QFileInfo info(path_);
    const qint64 size = info.exists() ? info.size() : -1;
    if (size != loadedSize_ || info.lastModified() != loadedModified_) load();
}

std::optional<PreferenceValue> FilePreferences::value(const QString& key) const {
    if (auto it = arguments_.find(key); it != arguments_.end()) return it->second;
    if (access_ == Access::readOnly) reloadIfChanged();
    if (auto it = document_.values.find(key); it != document_.values.end()) return it->second;
    return std::nullopt;
}

// kept holds the text of each member and values only those that could be read, so a key in the
// first but not the second is unreadable. For a member "size" with the value 12 this answers the
// text 12.
std::optional<QByteArray> FilePreferences::unreadableText(const QString& key) const {
    if (arguments_.contains(key)) return std::nullopt;
    if (access_ == Access::readOnly) reloadIfChanged();
    const auto it = document_.kept.find(key);
    if (it == document_.kept.end() || document_.values.contains(key)) return std::nullopt;
    return it->second.text;
}

bool FilePreferences::setValue(const QString& key, const PreferenceValue& value) {
    return change([&](PreferencesDocument& d) {
        d.set(key, value);
    });
}

bool FilePreferences::remove(const QString& key) {
    return change([&](PreferencesDocument& d) {
        d.remove(key);
    });
}

bool FilePreferences::change(const std::function<void(PreferencesDocument&)>& edit) {
    if (access_ == Access::readOnly) return false;
    // save encodes document_ itself, so the edit has to be made there first, and a whole copy is
    // held to go back to.
    PreferencesDocument before = document_;
    edit(document_);
    if (save()) return true;
    document_ = std::move(before);  // what the store answers stays what the file holds
    return false;
}

bool FilePreferences::save() {
    const QFileInfo info(path_);
    makePrivateFolder(info.absolutePath());
    // The move has to come before the write below, which puts the new document at path_.
    if (damaged_) {
        // Keep what could not be read, so the user's settings can still be recovered by hand.
        const std::optional<QString> aside =
            moveAside(path_, path_ + QStringLiteral(".damaged-") +
                                 QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")));
        if (!aside) {
            log::error("設定ファイルが読めず、残すこともできなかった: %{public}s", {path_});
            return false;  // never overwrite what could not be kept
        }
        keptAside_ = *aside;
        log::error("設定ファイルが読めないので別名で残した: %{public}s", {*aside});
        // Cleared as soon as the move is done: if the write then fails, the next save must not try
        // to move the same file again.
        damaged_ = false;
    }
    const SaveResult saved = writeFileAtomically(path_, encodePreferences(document_),
                                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!saved) {
        log::error("設定を書けなかった: %{public}s", {saved.error});
        return false;
    }
    QFileInfo written(path_);
    loadedModified_ = written.lastModified();
    loadedSize_ = written.size();
    return true;
}

// A read-only store leaves the files beside a shared store to the programs that write it. The free
// function is called with its namespace because the member of the same name hides it.
void FilePreferences::removeStaleSaveFiles() const {
    if (access_ == Access::readOnly) return;
    // A minute old at least: another instance starting beside us may be saving right now.
    for (const QString& file : sorane::removeStaleSaveFiles(path_, std::chrono::minutes(1)))
        log::info("途中で止まった保存の一時ファイルを消した: %{public}s", {file});
}

}  // namespace sorane

#include "platform/linux/preferences_file.h"

#include "core/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

namespace sorane {

namespace {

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

QString FilePreferences::sharedPath() {
    return xdgDir("XDG_DATA_HOME", QStringLiteral("/.local/share")) + u'/' + QLatin1String(appGroup) +
           QStringLiteral("/preferences.json");
}

void FilePreferences::load() const {
    values_.clear();
    damaged_ = false;
    QFile file(path_);
    QFileInfo info(path_);
    loadedModified_ = info.lastModified();
    loadedSize_ = info.exists() ? info.size() : -1;
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly)) {
        damaged_ = true;
        return;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        damaged_ = true;
        return;
    }
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonValue v = it.value();
        if (v.isBool()) values_[it.key()] = v.toBool();
        else if (v.isString()) values_[it.key()] = v.toString();
        else if (v.isObject() && v.toObject().value(QLatin1String("data")).isString())
            values_[it.key()] = QByteArray::fromBase64(v.toObject().value(QLatin1String("data")).toString().toLatin1());
        // A value of a kind this store does not write is left out; it reads as missing.
    }
}

void FilePreferences::reloadIfChanged() const {
    // The shared store belongs to other applications too: follow their writes.
    QFileInfo info(path_);
    const qint64 size = info.exists() ? info.size() : -1;
    if (size != loadedSize_ || info.lastModified() != loadedModified_) load();
}

std::optional<PreferenceValue> FilePreferences::value(const QString& key) const {
    if (auto it = arguments_.find(key); it != arguments_.end()) return it->second;
    if (access_ == Access::readOnly) reloadIfChanged();
    if (auto it = values_.find(key); it != values_.end()) return it->second;
    return std::nullopt;
}

void FilePreferences::setValue(const QString& key, const PreferenceValue& value) {
    if (access_ == Access::readOnly) return;
    values_[key] = value;
    save();
}

void FilePreferences::remove(const QString& key) {
    if (access_ == Access::readOnly) return;
    values_.erase(key);
    save();
}

void FilePreferences::save() {
    const QFileInfo info(path_);
    QDir().mkpath(info.absolutePath());
    QFile::setPermissions(info.absolutePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (damaged_) {
        // Keep what could not be read, so the user's settings can still be recovered by hand.
        const QString aside = path_ + QStringLiteral(".damaged-") +
                              QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
        if (QFile::rename(path_, aside)) {
            keptAside_ = aside;
            log::error("設定ファイルが読めないので別名で残した: %{public}s", {aside});
        } else {
            log::error("設定ファイルが読めず、残すこともできなかった: %{public}s", {path_});
            return;  // never overwrite what could not be kept
        }
        damaged_ = false;
    }
    QJsonObject object;
    for (const auto& [key, value] : values_) {
        if (const bool* b = std::get_if<bool>(&value)) object.insert(key, *b);
        else if (const QString* s = std::get_if<QString>(&value)) object.insert(key, *s);
        else
            object.insert(key, QJsonObject{{QStringLiteral("data"),
                                            QString::fromLatin1(std::get<QByteArray>(value).toBase64())}});
    }
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly)) {
        log::error("設定を書けなかった: %{public}s", {file.errorString()});
        return;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
    if (!file.commit()) log::error("設定を書けなかった: %{public}s", {file.errorString()});
    QFileInfo written(path_);
    loadedModified_ = written.lastModified();
    loadedSize_ = written.size();
}

}  // namespace sorane

/*
 * Reads the JSON list of downloadable model packages into a map keyed by locale, and works out the
 * paths where that list and the models live. load hands the file's bytes and its own URL to
 * fromJson, which keeps an entry when its locale, address, size and digest pass the checks.
 * Lookups then read the map without touching the disk. defaults assembles the standard paths and
 * lets a preference replace the catalog path.
 */
#include "audio/model_catalog.h"

#include "platform/preferences.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cmath>

namespace sorane {

namespace {

bool isSafeLocaleName(const QString& locale) {
    // "ja" and "en-US" match; "en_US", "../x" and an empty name do not.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z]{2,3}(-[A-Za-z0-9]{1,8})*$"));
    return pattern.match(locale).hasMatch();
}

}  // namespace

ModelCatalog ModelCatalog::load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return fromJson(file.readAll(), QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

ModelCatalog ModelCatalog::fromJson(const QByteArray& json, const QUrl& base) {
    ModelCatalog catalog;
    const QJsonDocument document = QJsonDocument::fromJson(json);
    // A missing or mistyped level turns into an empty object, so damaged JSON simply gives the
    // loop nothing to visit.
    const QJsonObject models = document.object().value(QStringLiteral("models")).toObject();
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{64}$"));
    for (auto it = models.begin(); it != models.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        const QString url = entry.value(QStringLiteral("url")).toString();
        const QString sha = entry.value(QStringLiteral("sha256")).toString();
        // The default of -1 makes a missing or non-numeric size fail the size > 0 test.
        const double size = entry.value(QStringLiteral("size")).toDouble(-1);
        // A byte count is a whole number that a 64-bit count holds exactly.
        const bool wholeSize = size > 0 && size <= 9007199254740992.0 && std::floor(size) == size;
        // The locale becomes a folder name, so it must be a plain tag.
        if (!isSafeLocaleName(it.key()) || url.isEmpty() || !hex.match(sha).hasMatch() || !wholeSize) continue;
        QUrl address(url);
        if (address.isRelative() && base.isValid()) address = base.resolved(address);
        if (!address.isValid()) continue;
        // The digest is lower-cased because the installer compares it byte for byte with toHex(),
        // which writes lower-case digits.
        catalog.packages_[it.key()] = ModelPackage{it.key(), address, static_cast<qint64>(size), sha.toLower().toLatin1()};
    }
    return catalog;
}

std::optional<ModelPackage> ModelCatalog::package(const QString& locale) const {
    const auto it = packages_.find(locale);
    if (it == packages_.end()) return std::nullopt;
    return it->second;
}

QStringList ModelCatalog::locales() const {
    QStringList list;
    for (const auto& [locale, package] : packages_) list << locale;
    return list;
}

QString SpeechModelLocations::defaultCatalogPath() {
    const QString name = QStringLiteral("model-catalog.json");
    QStringList candidates;
    // applicationDirPath() needs an application object; without one, just the compiled-in folder
    // can be a candidate.
    if (QCoreApplication::instance()) {
        const QString bin = QCoreApplication::applicationDirPath();
        candidates << bin + QStringLiteral("/../share/sorane/") + name << bin + QStringLiteral("/data/") + name;
    }
#ifdef SORANE_DATA_DIR
    candidates << QStringLiteral(SORANE_DATA_DIR "/") + name;
#endif
    for (const QString& candidate : candidates)
        if (QFileInfo::exists(candidate)) return QFileInfo(candidate).absoluteFilePath();
    // When no candidate exists the first one is still returned, and load turns that path into an
    // empty catalog. With no candidates at all, value(0) gives an empty string.
    return candidates.value(0);
}

QString SpeechModelLocations::defaultUserModelsDir() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/com.pelgo.brightfern.vuderoro/models");
}

SpeechModelLocations SpeechModelLocations::defaults(const Preferences* preferences) {
    SpeechModelLocations locations{defaultCatalogPath(), defaultUserModelsDir(),
                                   QStringLiteral("/usr/share/pocketsphinx/model")};
    if (preferences) {
        const auto other = preferences->stringValue(QString::fromLatin1(catalogPreferenceKey));
        if (other && !other->isEmpty()) {
            const QUrl url(*other);
            // The preference may hold a file URL or a plain path. A path such as /a/b.json has no
            // scheme, so isLocalFile() is false and the text is used as it stands.
            locations.catalogPath = url.isLocalFile() ? url.toLocalFile() : *other;
        }
    }
    return locations;
}

}  // namespace sorane

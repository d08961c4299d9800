#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <map>
#include <optional>

namespace sorane {

class Preferences;

// One downloadable model package.
struct ModelPackage {
    QString locale;
    QUrl address;
    qint64 sizeBytes = 0;
    QByteArray sha256;  // lower-case hex
};

// Which model packages can be installed, by locale. A JSON file shipped with the application:
// {"models": {"<locale>": {"url": "...", "size": <bytes>, "sha256": "<hex>"}}}.
// Relative addresses are resolved against the catalog's own location.
class ModelCatalog {
public:
    // An unreadable or damaged catalog is empty; entries that are not well formed are left out.
    static ModelCatalog load(const QString& path);
    static ModelCatalog fromJson(const QByteArray& json, const QUrl& base = {});

    std::optional<ModelPackage> package(const QString& locale) const;
    QStringList locales() const;

private:
    std::map<QString, ModelPackage> packages_;
};

// Where the engine finds its catalog and models.
struct SpeechModelLocations {
    QString catalogPath;
    QString userModelsDir;    // installed packages, one folder per locale
    QString systemModelsDir;  // the distribution's models

    // The preference key whose string value, when set, names another catalog file.
    static constexpr const char* catalogPreferenceKey = "modelCatalog";

    // The shipped catalog (or the one the preferences name), the user's data folder and
    // the distribution's model folder.
    static SpeechModelLocations defaults(const Preferences* preferences = nullptr);
    static QString defaultCatalogPath();
    static QString defaultUserModelsDir();
};

}  // namespace sorane

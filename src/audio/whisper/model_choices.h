#pragma once

#include <QString>
#include <QStringView>

#include <span>

namespace sorane::whisper {

// A model the settings offer. The user's own folder has no repository: it is used offline as it is.
struct ModelChoice {
    QString id;           // kept in the settings: "standard", "fast", "accurate", "large", "folder"
    QString label;        // as the settings show it
    QString repo;         // on the hub; empty for the user's own folder
    qint64 downloadBytes = 0;  // every model file of the repository, as the hub announces them

    bool isOwnFolder() const { return repo.isEmpty(); }
};

// The choices in the order the settings list them; the first is the default.
std::span<const ModelChoice> modelChoices();
const ModelChoice& defaultModelChoice();
// The choice kept under id, or none for an id no longer offered.
const ModelChoice* findModelChoice(QStringView id);
// The choice that downloads repo, or none.
const ModelChoice* findModelChoiceByRepo(QStringView repo);

// A download size for the screens: "290 MB", "967 MB", "1.62 GB" (decimal units, as the hub shows them).
QString downloadSizeText(qint64 bytes);

}  // namespace sorane::whisper

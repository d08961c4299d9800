#pragma once

#include <QString>

#include <vector>

namespace sorane {

// The speech model the user chose: a repository of the model hub, or a folder of the user's
// own, used as it is and never downloaded.
struct SpeechModelChoice {
    QString repo;    // "openai/whisper-small"
    QString folder;  // instead of repo

    static SpeechModelChoice hub(QString repo) { return {std::move(repo), {}}; }
    static SpeechModelChoice ownFolder(QString folder) { return {{}, std::move(folder)}; }
    // The stored form: a repository name, or an absolute folder path. Empty or unusable: the default.
    static SpeechModelChoice fromStored(const QString& stored);
    QString stored() const;
    bool isOwnFolder() const { return !folder.isEmpty(); }
    bool operator==(const SpeechModelChoice&) const = default;
};

// The preference that holds the choice's stored form ("-speechModel <repo or folder>" at launch).
inline const QString speechModelKey = QStringLiteral("speechModel");
inline const QString defaultSpeechModelRepo = QStringLiteral("openai/whisper-small");

// The models the settings offer, in order: the default, the faster one, then larger ones the
// hub may have.
struct SpeechModelOption {
    QString repo;
    QString title;  // "標準"
    qint64 downloadBytes = 0;  // as the hub announced it
};
const std::vector<SpeechModelOption>& speechModelOptions();

}  // namespace sorane

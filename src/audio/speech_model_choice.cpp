#include "audio/speech_model_choice.h"

#include <QDir>

namespace sorane {

SpeechModelChoice SpeechModelChoice::fromStored(const QString& stored) {
    const QString value = stored.trimmed();
    if (QDir::isAbsolutePath(value)) return ownFolder(QDir::cleanPath(value));
    // A hub name is "owner/name".
    if (value.count(QLatin1Char('/')) == 1 && !value.startsWith(QLatin1Char('/')) && !value.endsWith(QLatin1Char('/')) &&
        !value.contains(QLatin1String("..")) && !value.contains(QLatin1Char(' ')))
        return hub(value);
    return hub(defaultSpeechModelRepo);
}

QString SpeechModelChoice::stored() const { return isOwnFolder() ? folder : repo; }

const std::vector<SpeechModelOption>& speechModelOptions() {
    static const std::vector<SpeechModelOption> options = {
        {defaultSpeechModelRepo, QStringLiteral("標準")},
        {QStringLiteral("openai/whisper-base"), QStringLiteral("速さ優先")},
        {QStringLiteral("openai/whisper-medium"), QStringLiteral("精度優先")},
        {QStringLiteral("openai/whisper-large-v3-turbo"), QStringLiteral("精度優先・大")},
    };
    return options;
}

}  // namespace sorane

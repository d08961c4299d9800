/*
 * Converts the model choice to and from its stored text and lists the hub models on offer.
 */
#include "audio/speech_model_choice.h"

#include "audio/whisper/model_choices.h"

#include <QDir>

namespace sorane {

SpeechModelChoice SpeechModelChoice::fromStored(const QString& stored) {
    const QString value = stored.trimmed();
    // Tested before the hub form, since "/models" also has exactly one slash; the path is cleaned
    // but not checked for existence.
    if (QDir::isAbsolutePath(value)) return ownFolder(QDir::cleanPath(value));
    // A hub name is "owner/name".
    if (value.count(QLatin1Char('/')) == 1 && !value.startsWith(QLatin1Char('/')) && !value.endsWith(QLatin1Char('/')) &&
        !value.contains(QLatin1String("..")) && !value.contains(QLatin1Char(' ')))
        return hub(value);
    // Empty text, "whisper-small" (no slash) and "a/b/c" (two) all end here.
    return hub(defaultSpeechModelRepo);
}

QString SpeechModelChoice::stored() const { return isOwnFolder() ? folder : repo; }

// The list is built on the first call and kept, so the returned reference stays valid.
const std::vector<SpeechModelOption>& speechModelOptions() {
    // The hub's choices, less the user's own folder, which the settings offer apart.
    static const std::vector<SpeechModelOption> options = [] {
        std::vector<SpeechModelOption> out;
        for (const whisper::ModelChoice& choice : whisper::modelChoices())
            if (!choice.isOwnFolder()) out.push_back({choice.repo, choice.label, choice.downloadBytes});
        return out;
    }();
    return options;
}

}  // namespace sorane

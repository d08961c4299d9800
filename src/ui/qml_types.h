#pragma once

#include "app/app_model.h"
#include "core/settings.h"
#include "core/voice_input_controller.h"
#include "vocabulary/mac_vocabulary.h"

#include <QtQml/qqml.h>

// The application's C++ models as the QML module sees them. They live in other libraries,
// so the module declares them here.
namespace sorane::qml {

struct VoiceInputSettingsForeign {
    Q_GADGET
    QML_FOREIGN(sorane::VoiceInputSettings)
    QML_NAMED_ELEMENT(VoiceInputSettings)
    QML_UNCREATABLE("Reached through the application model.")
};

struct VoiceInputControllerForeign {
    Q_GADGET
    QML_FOREIGN(sorane::VoiceInputController)
    QML_NAMED_ELEMENT(VoiceInputController)
    QML_UNCREATABLE("Reached through the application model.")
};

struct AppModelForeign {
    Q_GADGET
    QML_FOREIGN(sorane::AppModel)
    QML_NAMED_ELEMENT(AppModel)
    QML_UNCREATABLE("The entry makes the one model of the process.")
};

struct MacVocabularyForeign {
    Q_GADGET
    QML_FOREIGN(sorane::MacVocabulary)
    QML_NAMED_ELEMENT(MacVocabulary)
    QML_UNCREATABLE("Reached through the application model.")
};

}  // namespace sorane::qml

namespace sorane {

// Registers the module's types and resources; call once before loading any of its QML.
void registerQmlModule();

// The module's URI and the resource folder that holds its QML files.
inline constexpr char qmlModuleUri[] = "Sorane";
inline constexpr char qmlModulePath[] = "qrc:/qt-project.org/imports/Sorane/";

}  // namespace sorane

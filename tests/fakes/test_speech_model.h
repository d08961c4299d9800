#pragma once

// The speech model of the tests that need real recognition: openai/whisper-tiny from the hub,
// kept in the standard hub cache between runs (HF_HUB_CACHE, HF_HOME, HF_ENDPOINT apply).

#include "audio/blocking_wait.h"
#include "audio/speech_model_store.h"
#include "audio/whisper_engine.h"

#include <QString>

#include <memory>

namespace sorane::testing {

inline const QString testSpeechModelRepo = QStringLiteral("openai/whisper-tiny");

// The model's folder, downloaded first when it is not in the cache; empty with why set when it
// cannot be had.
inline QString testSpeechModelFolder(QString* why = nullptr) {
    const std::shared_ptr<SpeechModelStore> store = hubModelStore();
    if (auto folder = store->installedFolder(testSpeechModelRepo)) return *folder;
    try {
        blockingWait([](std::shared_ptr<SpeechModelStore> hub) -> QCoro::Task<> {
            co_await hub->download(testSpeechModelRepo, {}, nullptr);
        }(store));
    } catch (const std::exception& error) {
        if (why) *why = testSpeechModelRepo + QStringLiteral(" is not in the hub cache and cannot be downloaded: ") +
                        QString::fromLocal8Bit(error.what());
        return {};
    }
    return store->installedFolder(testSpeechModelRepo).value_or(QString());
}

// Our engine on that model; null with why set when the model cannot be had.
inline std::shared_ptr<WhisperEngine> testSpeechEngine(QString* why = nullptr) {
    if (testSpeechModelFolder(why).isEmpty()) return nullptr;
    return std::make_shared<WhisperEngine>(hubModelStore(), WhisperEngine::whisperModelLoader(),
                                           SpeechModelChoice::hub(testSpeechModelRepo));
}

}  // namespace sorane::testing

#pragma once

#include "audio/recognizer.h"
#include "platform/preferences.h"

#include <QObject>
#include <QString>

#include <functional>

namespace sorane {

// The user's data value that holds what the recognizer has learned of the microphone.
inline const QString speechAdaptationKey = QStringLiteral("speechAdaptation");

// The user's preferences as a recognizer's adaptation store: a data value under
// speechAdaptationKey. Build it on the main thread, where the preferences live: the stored value
// is read at once, and a save from a dictation's thread is written on context's thread (or not
// at all once context is gone). The preferences must outlive context. On context's thread the
// write is handed to whenFree, which runs it when the disk is no longer in anyone's way (the
// controller's afterDictation); without one it is made at once.
using DeferredWrite = std::function<void(std::function<void()> write)>;
SpeechAdaptationStore preferencesAdaptationStore(Preferences& preferences, QObject* context, DeferredWrite whenFree = {});

}  // namespace sorane

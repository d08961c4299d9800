#include "audio/speech_adaptation_store.h"

#include <QMetaObject>
#include <QPointer>

namespace sorane {

SpeechAdaptationStore preferencesAdaptationStore(Preferences& preferences, QObject* context) {
    SpeechAdaptationStore store;
    store.load = [stored = preferences.dataValue(speechAdaptationKey)] { return stored; };
    store.save = [&preferences, target = QPointer<QObject>(context)](const QByteArray& value) {
        QObject* receiver = target.data();
        if (!receiver) return;
        // Queued calls for a receiver that is gone are dropped with it.
        QMetaObject::invokeMethod(receiver, [&preferences, value] { preferences.setData(speechAdaptationKey, value); },
                                  Qt::AutoConnection);
    };
    return store;
}

}  // namespace sorane

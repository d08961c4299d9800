/*
 * Builds the load and save callbacks that keep a recognizer's adaptation data in the preferences.
 */
#include "audio/speech_adaptation_store.h"

#include <QMetaObject>
#include <QPointer>

namespace sorane {

SpeechAdaptationStore preferencesAdaptationStore(Preferences& preferences, QObject* context, DeferredWrite whenFree) {
    SpeechAdaptationStore store;
    // The value is captured here, so load never touches the preferences later and keeps answering
    // this first value even after a save.
    store.load = [stored = preferences.dataValue(speechAdaptationKey)] { return stored; };
    // A save made on the receiver's own thread runs at once; from another thread it waits for that
    // thread's event loop.
    store.save = [&preferences, target = QPointer<QObject>(context), whenFree](const QByteArray& value) {
        QObject* receiver = target.data();
        if (!receiver) return;
        // Queued calls for a receiver that is gone are dropped with it.
        QMetaObject::invokeMethod(
            receiver,
            [&preferences, value, whenFree] {
                auto write = [&preferences, value] { preferences.setData(speechAdaptationKey, value); };
                if (whenFree) whenFree(std::move(write));
                else write();
            },
            Qt::AutoConnection);
    };
    return store;
}

}  // namespace sorane

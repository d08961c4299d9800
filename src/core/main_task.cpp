#include "core/main_task.h"

#include <QMetaObject>
#include <QPointer>

namespace sorane {

void spawnMainTask(QObject* context, std::function<QCoro::Task<>()> body) {
    if (!context || !body) return;
    // A queued call to a receiver that is gone is dropped, so body never runs without it.
    QMetaObject::invokeMethod(
        context,
        [body = std::move(body)] {
            // A task dropped before it ends keeps running and frees itself when it is done.
            QCoro::Task<> task = body();
            (void)task;
        },
        Qt::QueuedConnection);
}

}  // namespace sorane
